#pragma once
#include "ITovelRandom.hpp"

namespace tvl
{
	class CRandom final : public ITovelRandom
	{
	public:
		// Seeded once from the OS's entropy source: every run differs.
		CRandom();
		DefaultRandomEngine& getEngine() override;

	private:
		DefaultRandomEngine m_engine;
	};
}
