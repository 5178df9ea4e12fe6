#include "StartupChecks.hpp"
#include <cstdio>
#include <ctime>
#include <fmt/format.h>
#include "Log.hpp"
#include "../../Platform/Dialog/MessageBox.hpp"
#include "../../Platform/File/Path.hpp"

namespace tvl
{
	namespace
	{
		constexpr uint32 EngineVersion = 0x0133794A;
	}

	bool CheckEngineFolder()
	{
		const auto fail = [](const char16_t* text) {
			Log(LogLevel::Error, text);
			ShowStartupError(text, u"Tovel エラー");
			return false;
		};

		if (!platform::IsDirectory(platform::ResolvePath("engine")))
			return fail(u"engine フォルダがありません。");

		std::FILE* file = std::fopen(platform::ResolvePath("engine/TovelVersion").c_str(), "rb");
		if (!file)
			return fail(u"Tovel Version Validation ファイルがありません。");

		// A short file compares with the bytes it has and zeros for the rest.
		unsigned char bytes[4] = {};
		const std::size_t got = std::fread(bytes, 1, 4, file);
		(void)got;
		std::fclose(file);
		const uint32 version = uint32(bytes[0]) | (uint32(bytes[1]) << 8) | (uint32(bytes[2]) << 16) | (uint32(bytes[3]) << 24);
		if (version != EngineVersion)
			return fail(u"engine フォルダのバージョンが異なります。");
		return true;
	}

	bool ConfigBoolOr(const String&, bool fallback)
	{
		return fallback;
	}

	String CurrentDateTimeText()
	{
		const std::time_t now = std::time(nullptr);
		std::tm local{};
		localtime_r(&now, &local);
		const std::string text = fmt::format("{}/{}/{} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
			local.tm_hour, local.tm_min, local.tm_sec);
		return Unicode::FromUTF8(text);
	}

	void ShowStartupError(const String& text, const String& caption)
	{
		platform::ShowMessageBox(Unicode::ToUTF8(caption), Unicode::ToUTF8(text), platform::MessageBoxButtons::OK);
	}
}
