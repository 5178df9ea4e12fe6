#pragma once
#include <mutex>
#include <vector>
#include "ITovelLogger.hpp"

namespace tvl
{
	// Writes to the debugger output (stderr); the log file and message table come with the logger's own work.
	class CLogger final : public ITovelLogger
	{
	public:
		~CLogger() override;
		bool init() override;
		void write(LogLevel level, const String& text) override;
		void writeImage(LogLevel level, const String& text, const Image& image) override;
		void writeRaw(const String& html) override;
		void writeOnce(LogLevel level, const String& text, int32 id) override;
		std::pair<const char16_t*, std::size_t> getMessage(uint32 number) const override;

	private:
		bool m_enabled = false;
		int32 m_outputLevel = 2;
		std::vector<int32> m_onceIds;
	};
}
