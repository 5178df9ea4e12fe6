#pragma once
#include "ITovelConfig.hpp"

namespace tvl
{
	class CConfig final : public ITovelConfig
	{
	public:
		bool init() override;
		const INIReader& getINI() const override;

		// The configuration file's path; tests point it elsewhere before init.
		void setPath(const String& path) { m_path = path; }

	private:
		String m_path = u"engine/config.ini";
		INIReader m_ini;
	};
}
