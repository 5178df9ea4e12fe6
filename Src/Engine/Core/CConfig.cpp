#include "CConfig.hpp"
#include "Log.hpp"
#include "NumberParse.hpp"
#include "TovelEngine.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/TextWriter.hpp"

namespace tvl
{
	const char16_t* const DefaultConfigText =
		u"; Tovel Engine Config\r\n"
		u"; Kappa9\r\n"
		u"[Window]\r\n"
		u"iWidth = 640\r\n"
		u"iHeight = 480\r\n"
		u"bFullscreen = false\r\n"
		u"bDisplaySplash = true\r\n"
		u"bSaveScreenshot = true\r\n"
		u"bSaveVideo = true\r\n"
		u"\r\n"
		u"[Sound]\r\n"
		u"bIgnoreError = false\r\n"
		u"\r\n"
		u"[D3D11]\r\n"
		u"eDriverType = Hardware\r\n"
		u"bPreloadShader = false\r\n"
		u"; uAdapterIndex = 0\r\n"
		u"\r\n"
		u"[Asset]\r\n"
		u"bEnableWarning = true\r\n";

	ITovelConfig* ITovelConfig::Create()
	{
		return new CConfig();
	}

	bool CConfig::init()
	{
		if (!FileSystem::Exists(m_path))
		{
			LogMessage(LogLevel::Info, 59);
			TextWriter writer(m_path, OpenMode::Trunc, TextEncoding::UTF8);
			writer.write(DefaultConfigText);
		}

		if (m_ini.open(m_path))
			return true;

		LogMessage(LogLevel::Warning, 60);
		return false;
	}

	const INIReader& CConfig::getINI() const
	{
		return m_ini;
	}

	Optional<String> ReadConfigText(StringView key)
	{
		if (!TovelEngine::Exists())
			return none;
		return TovelEngine::GetConfig()->getINI().getValue(key);
	}

	Optional<bool> ReadConfigBool(StringView key)
	{
		const Optional<String> value = ReadConfigText(key);
		if (!value)
			return none;
		String text = value->trimmed();
		for (char16_t& c : text)
		{
			if (c >= u'A' && c <= u'Z')
				c = char16_t(c - u'A' + u'a');
		}
		if (text == u"true")
			return true;
		if (text == u"false")
			return false;
		return none;
	}

	Optional<int32> ReadConfigInt(StringView key)
	{
		const Optional<String> value = ReadConfigText(key);
		if (!value)
			return none;
		if (const auto n = ParseLong32(*value))
			return *n;
		return none;
	}

	Optional<uint32> ReadConfigUInt(StringView key)
	{
		const Optional<String> value = ReadConfigText(key);
		if (!value)
			return none;
		if (const auto n = ParseULong32(*value))
			return *n;
		return none;
	}
}
