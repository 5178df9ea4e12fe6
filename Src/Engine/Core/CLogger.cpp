#include "CLogger.hpp"
#include <algorithm>
#include <cstdio>

namespace tvl
{
	ITovelLogger* ITovelLogger::Create()
	{
		return new CLogger();
	}

	CLogger::~CLogger()
	{
		m_enabled = false;
	}

	bool CLogger::init()
	{
		m_outputLevel = 1;
		m_enabled = true;
		return true;
	}

	void CLogger::write(LogLevel level, const String& text)
	{
		if (!m_enabled)
			return;
		if ((m_outputLevel == 0 && level > LogLevel::Script) || (m_outputLevel == 1 && level > LogLevel::Info))
			return;
		const std::string line = std::string("[") + LogLevelClass(level) + "]" + Unicode::ToUTF8(text) + "\n";
		std::fwrite(line.data(), 1, line.size(), stderr);
	}

	void CLogger::writeImage(LogLevel level, const String& text, const Image&)
	{
		write(level, text);
	}

	void CLogger::writeRaw(const String&) {}

	void CLogger::writeOnce(LogLevel level, const String& text, int32 id)
	{
		const auto it = std::lower_bound(m_onceIds.begin(), m_onceIds.end(), id);
		if (it != m_onceIds.end() && *it == id)
			return;
		m_onceIds.insert(it, id);
		write(level, text);
	}

	std::pair<const char16_t*, std::size_t> CLogger::getMessage(uint32) const
	{
		return { nullptr, 0 };
	}
}
