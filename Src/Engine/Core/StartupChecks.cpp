/*
 * Checks that the engine folder is there and has the expected version, and gives start-up code its
 * message boxes, a config flag with a fallback and the time as text. A failed check shows its box
 * and returns false, leaving the caller to stop.
 */
#include "StartupChecks.hpp"
#include "ITovelConfig.hpp"
#include "Log.hpp"
#include "../Foundation/BinaryReader.hpp"
#include "../Foundation/DateTime.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../../Platform/Dialog/MessageBox.hpp"
#include "../../Platform/Thread/WindowCalls.hpp"

namespace tvl
{
	namespace
	{
		constexpr uint32 EngineVersion = 0x0133794A;
		constexpr const char16_t* NoEngineFolder = u"engine フォルダがありません。";
	}

	bool CheckEngineFolder()
	{
		const auto fail = [](const char16_t* text) {
			Log(LogLevel::Error, text);
			ShowStartupError(text, u"Tovel エラー");
			return false;
		};

		if (!FileSystem::IsDirectory(u"engine"))
			return fail(NoEngineFolder);

		BinaryReader reader(u"engine/TovelVersion");
		if (!reader.isOpened())
			return fail(u"Tovel Version Validation ファイルがありません。");

		// A short file compares with the bytes it has and zeros for the rest.
		uint8 bytes[4] = {};
		reader.read(bytes, 4);
		// Least significant byte first, whatever the machine's byte order: a matching file begins
		// with the bytes 4A 79 33 01.
		const uint32 version = uint32(bytes[0]) | (uint32(bytes[1]) << 8) | (uint32(bytes[2]) << 16) | (uint32(bytes[3]) << 24);
		if (version != EngineVersion)
			return fail(u"engine フォルダのバージョンが異なります。");
		return true;
	}

	bool CheckEngineFolderExists()
	{
		if (FileSystem::IsDirectory(u"engine"))
			return true;
		// Unlike CheckEngineFolder, this shows the box without a log line and leaves the version
		// unread.
		ShowStartupError(NoEngineFolder, u"Tovel エラー");
		return false;
	}

	bool ConfigBoolOr(const String& key, bool fallback)
	{
		return ReadConfigBool(key).value_or(fallback);
	}

	String CurrentDateTimeText()
	{
		return DateTime::Now().format(u"yyyy/M/d HH:mm:ss");
	}

	void ShowStartupError(const String& text, const String& caption)
	{
		platform::ShowMessageBox(Unicode::ToUTF8(caption), Unicode::ToUTF8(text), platform::MessageBoxButtons::OK);
	}

	// ShowStartupError opens its box on the calling thread; this one passes the same call to the
	// window thread. The lambda refers to the caller's strings, so it must run before they go.
	void ShowEngineMessageBox(const String& text, const String& caption)
	{
		platform::RunOnWindowThread([&] { ShowStartupError(text, caption); });
	}
}
