#include "CConfig.hpp"
#include "Log.hpp"
#include "NumberParse.hpp"
#include "TovelEngine.hpp"
#include "../Foundation/BinaryReader.hpp"
#include "../Foundation/FileReplacement.hpp"
#include "../Foundation/FileSystem.hpp"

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

	namespace
	{
		// A file that holds no text at all (nothing, or only the UTF-8 mark) is what an earlier start that met
		// a full disk left behind: it stands for a missing one, so the defaults are written in its place.
		bool HoldsNoText(const String& path)
		{
			const int64 size = FileSystem::Size(path);
			if (size == 0)
				return !FileSystem::IsDirectory(path);
			if (size != 3)
				return false;
			BinaryReader reader(path);
			uint8 head[3] = {};
			return reader.read(head, 3) == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF;
		}

		// The default text as the text writer puts it in UTF-8 (its mark first), written whole through a part
		// file: a start that cannot finish it leaves no cut or empty file that every later start would read.
		bool WriteDefaultConfig(const String& path)
		{
			detail::FileReplacement file(path);
			if (!file.isOpen())
				return false;
			const std::string text = "\xEF\xBB\xBF" + Unicode::ToUTF8(StringView(DefaultConfigText));
			const uint32 written = file.writer().write(text.data(), uint32(text.size()));
			return written == text.size() && file.commit();
		}
	}

	bool CConfig::init()
	{
		if (!FileSystem::Exists(m_path) || HoldsNoText(m_path))
		{
			LogMessage(LogLevel::Info, 59);
			// Every key's default is the one of the default text: a start on a full disk goes on with them.
			if (!WriteDefaultConfig(m_path) && !FileSystem::Exists(m_path))
				return true;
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
