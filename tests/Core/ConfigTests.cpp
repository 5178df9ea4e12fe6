/*
 * Covers what the engine reads before it can run: the configuration file, the number and boolean
 * rules for its values, the registry of engine settings, and the check of the engine folder.
 * Configuration tests prepare a file in a temporary folder, call init, and then compare the values
 * read, the log numbers and the bytes left on disk. A missing or blank file is replaced by the
 * default text, whereas one that cannot be parsed makes init fail. Number parsing, settings and
 * folder checks are driven by tables of inputs and expected results.
 */
#include <gtest/gtest.h>
#include <optional>
#include <Engine/Core/CConfig.hpp>
#include <Engine/Core/CEngineState.hpp>
#include <Engine/Core/NumberParse.hpp>
#include <Engine/Core/StartupChecks.hpp>
#include "CoreTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using namespace tvl::coretest;

namespace
{
	// An engine whose configuration lives in a temporary folder.
	struct ConfiguredEngine : LoggedEngine
	{
		// Sets the path but leaves init to the test, which can first write the file that init is
		// to find.
		ConfiguredEngine()
			: LoggedEngine({ "zero" })
		{
			logger().init();
			config().setPath(folder.path("config.ini"));
		}
		CConfig& config() { return *static_cast<CConfig*>(TovelEngine::GetConfig()); }
	};
}

namespace
{
	// Compared byte for byte, so the BOM, the CRLF line ends and the order of the keys all count.
	const std::string DefaultFile = BOM +
		"; Tovel Engine Config\r\n; Kappa9\r\n[Window]\r\niWidth = 640\r\niHeight = 480\r\nbFullscreen = false\r\n"
		"bDisplaySplash = true\r\nbSaveScreenshot = true\r\nbSaveVideo = true\r\n\r\n[Sound]\r\nbIgnoreError = false\r\n\r\n"
		"[D3D11]\r\neDriverType = Hardware\r\nbPreloadShader = false\r\n; uAdapterIndex = 0\r\n\r\n[Asset]\r\nbEnableWarning = true\r\n";
}

TEST(Config, MissingFileIsCreatedWithTheDefaultTextAndItsDefaultsAreRead)
{
	ConfiguredEngine e;
	// Created after the engine, so the lines logged while it was set up stay out of the
	// comparison.
	LogCapture logged;
	ASSERT_TRUE(e.config().init());
	EXPECT_EQ(logged.numbers(), std::vector<uint32>{ 59 });
	const std::string& expected = DefaultFile;
	EXPECT_EQ(e.folder.read("config.ini"), expected);

	// Each fallback differs from the expected value, so a key that was not read cannot pass by
	// chance.
	EXPECT_EQ(ReadConfigInt(u"Window.iWidth").value_or(0), 640);
	EXPECT_EQ(ReadConfigUInt(u"Window.iHeight").value_or(0), 480u);
	EXPECT_EQ(ReadConfigBool(u"Window.bFullscreen").value_or(true), false);
	EXPECT_EQ(ReadConfigBool(u"Asset.bEnableWarning").value_or(false), true);
	EXPECT_EQ(ReadConfigText(u"D3D11.eDriverType").value_or(u""), u"Hardware");
	// The default text has this key only in a comment line, so it reads as absent.
	EXPECT_FALSE(ReadConfigUInt(u"D3D11.uAdapterIndex").has_value());
	EXPECT_FALSE(ReadConfigBool(u"Window.bNoSuchKey").has_value());
}

TEST(Config, AnExistingFileIsLeftAsItIs)
{
	ConfiguredEngine e;
	e.folder.write("config.ini", "[Window]\niWidth = 800\n");
	ASSERT_TRUE(e.config().init());
	// Neither a BOM nor the missing default keys are added to a file that already has text.
	EXPECT_EQ(e.folder.read("config.ini"), "[Window]\niWidth = 800\n");
	EXPECT_EQ(ReadConfigInt(u"Window.iWidth").value_or(0), 800);
}

TEST(Config, AFileWithNoTextIsTakenAsMissingAndWrittenAnew)
{
	// A file holding only a BOM has bytes but no text, and is treated like an empty one.
	for (const std::string& content : { std::string(), BOM })
	{
		SCOPED_TRACE(content.size());
		ConfiguredEngine e;
		e.folder.write("config.ini", content);
		LogCapture logged;
		ASSERT_TRUE(e.config().init());
		EXPECT_EQ(logged.numbers(), std::vector<uint32>{ 59 });
		EXPECT_EQ(e.folder.read("config.ini"), DefaultFile);
		EXPECT_EQ(ReadConfigInt(u"Window.iHeight").value_or(0), 480);
	}
}

TEST(Config, AStartThatCannotWriteTheDefaultsLeavesNoCutFileAndGoesOnWithThem)
{
	struct Case
	{
		bool fullDisk; // else the close fails
		// An empty string means that an empty file is there beforehand, which has to survive the
		// failed write.
		const char* older;  // nullptr: no file
		const char* line;
	};
	const Case cases[] = {
		{ true, nullptr, "書き込み: File too large" },
		{ true, "", "書き込み: File too large" },
		{ false, nullptr, "クローズ: Input/output error" },
		{ false, "", "クローズ: Input/output error" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(std::string(c.fullDisk ? "full disk" : "close fails") + (c.older ? ", empty file" : ", no file"));
		ConfiguredEngine e;
		if (c.older)
			e.folder.write("config.ini", c.older);
		LogCapture logged;
		{
			// The faults end with this block, so the checks and the second start below work on a
			// healthy disk.
			test::faulty::Scope faults;
			// Optional, so that the limit exists only in the full disk cases; 64 bytes is less
			// than the default text, which makes the write stop partway.
			std::optional<test::FileSizeLimit> full;
			if (c.fullDisk)
				full.emplace(64);
			else
				test::faulty::FailCloseOfWritten("config.ini");
			// Failing to save is logged but does not stop the start.
			EXPECT_TRUE(e.config().init());
		}
		EXPECT_EQ(logged.numbers(), std::vector<uint32>{ 59 });
		EXPECT_EQ(logged.countText(LogLevel::Fail, "ファイル \"" + e.folder.native("config.ini") + "\" を保存できませんでした (" + c.line + ")"), 1u);
		// The defaults hold for every key; no cut file is left for the next start to read.
		EXPECT_FALSE(ReadConfigInt(u"Window.iHeight").has_value());
		// A failed save neither creates the file nor removes one that was there.
		EXPECT_EQ(e.folder.exists("config.ini"), c.older != nullptr);
		// The temporary name must be cleaned up as well, whether the write or the close failed.
		EXPECT_FALSE(e.folder.exists("config.ini.part"));
		if (c.older)
		{
			EXPECT_EQ(e.folder.read("config.ini"), "");
		}

		// The next start that can write gives the whole default file.
		CConfig next;
		next.setPath(e.folder.path("config.ini"));
		ASSERT_TRUE(next.init());
		EXPECT_EQ(e.folder.read("config.ini"), DefaultFile);
	}
}

TEST(Config, BooleansAreTrimmedLowerCasedAndOnlyTrueOrFalse)
{
	ConfiguredEngine e;
	e.folder.write("config.ini",
		"[T]\na =  TRUE \nb = False\nc = yes\nd = 1\ne =\nf = true!\ng = tRuE\n");
	ASSERT_TRUE(e.config().init());
	struct Case { const char16_t* key; std::optional<bool> expected; };
	const Case cases[] = {
		{ u"T.a", true }, { u"T.b", false }, { u"T.c", std::nullopt }, { u"T.d", std::nullopt },
		{ u"T.e", std::nullopt }, { u"T.f", std::nullopt }, { u"T.g", true }, { u"T.missing", std::nullopt },
	};
	for (const Case& c : cases)
	{
		// A malformed value gives no result instead of false, so callers can tell it from a real
		// "false".
		const Optional<bool> got = ReadConfigBool(c.key);
		EXPECT_EQ(got.has_value(), c.expected.has_value()) << Unicode::ToUTF8(StringView(c.key));
		if (got && c.expected)
		{
			EXPECT_EQ(*got, *c.expected) << Unicode::ToUTF8(StringView(c.key));
		}
	}
	// The same bad value is read with both fallbacks, which shows that the fallback decides; a
	// valid value overrides it below.
	EXPECT_TRUE(ConfigBoolOr(u"T.c", true));
	EXPECT_FALSE(ConfigBoolOr(u"T.c", false));
	EXPECT_TRUE(ConfigBoolOr(u"T.a", false));
}

TEST(Config, UnreadableFileStopsStartUp)
{
	ConfiguredEngine e;
	// The repeated key makes the whole file unreadable; neither 1 nor 2 is kept.
	e.folder.write("config.ini", "[Window]\niWidth = 1\niWidth = 2\n");
	LogCapture logged;
	EXPECT_FALSE(e.config().init());
	// The order of the three messages is part of the check.
	EXPECT_EQ(logged.numbers(), (std::vector<uint32>{ 38, 32, 60 }));
	EXPECT_FALSE(ReadConfigInt(u"Window.iWidth").has_value());
}

TEST(NumberParse, BaseZeroWith32BitRules)
{
	struct Case
	{
		const char16_t* text;
		// No value means that no number could be read at all, which differs from a parsed 0 as in
		// "09".
		std::optional<int32> asLong;
		std::optional<uint32> asULong;
	};
	// The prefix picks the base: "0640" is octal, 6*64 + 4*8 = 416. Too large values stop at the
	// limit instead of wrapping, so 4294967296 gives UINT32_MAX. A minus sign wraps the unsigned
	// result: -2147483649 becomes 4294967296 - 2147483649 = 2147483647, while the signed one stops
	// at INT32_MIN.
	const Case cases[] = {
		{ u"640", 640, 640u },
		{ u"0x280", 640, 640u },
		{ u"0X1f", 31, 31u },
		{ u"0640", 416, 416u },
		{ u"09", 0, 0u },                 // octal stops at the 9
		{ u"0x", 0, 0u },                 // the 0 is the number, "x" is trailing text
		{ u"  \t42", 42, 42u },
		{ u"+7", 7, 7u },
		{ u"12px", 12, 12u },
		{ u"-1", -1, 4294967295u },
		{ u"2147483647", 2147483647, 2147483647u },
		{ u"2147483648", INT32_MAX, 2147483648u },
		{ u"-2147483648", INT32_MIN, 2147483648u },
		{ u"-2147483649", INT32_MIN, 2147483647u },
		{ u"4294967295", INT32_MAX, 4294967295u },
		{ u"4294967296", INT32_MAX, UINT32_MAX },
		{ u"99999999999999999999999", INT32_MAX, UINT32_MAX },
		{ u"-99999999999999999999999", INT32_MIN, UINT32_MAX },
		{ u"", std::nullopt, std::nullopt },
		{ u"px", std::nullopt, std::nullopt },
		{ u"-", std::nullopt, std::nullopt },
		{ u" ", std::nullopt, std::nullopt },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(ParseLong32(c.text), c.asLong) << Unicode::ToUTF8(StringView(c.text));
		EXPECT_EQ(ParseULong32(c.text), c.asULong) << Unicode::ToUTF8(StringView(c.text));
	}
}

TEST(EngineState, RegistryKeepsTheFirstRecordButCallsEveryValidator)
{
	CEngineState state;
	std::vector<std::string> calls;
	// Registration runs the validator at once on the given text, which is why both calls are
	// recorded before anything is set.
	state.registerSetting(u"A.x", u"1", [&](const String& t) { calls.push_back("first " + Unicode::ToUTF8(t)); return true; });
	state.registerSetting(u"A.x", u"2", [&](const String& t) { calls.push_back("second " + Unicode::ToUTF8(t)); return false; });
	EXPECT_EQ(calls, (std::vector<std::string>{ "first 1", "second 2" }));
	// The second registration changes neither the value nor the validator, although its own
	// validator was run.
	EXPECT_EQ(state.get(u"A.x"), u"1");
	// The first validator still guards the key.
	EXPECT_TRUE(state.setString(u"A.x", u"3"));
	EXPECT_EQ(calls.back(), "first 3");
	EXPECT_EQ(state.get(u"A.x"), u"3");
}

TEST(EngineState, SettersFormatTheirValuesAndRefusalsStoreNothing)
{
	CEngineState state;
	// A setting without a validator takes any text, so the cases below test the formatting alone.
	state.registerSetting(u"Free", u"", nullptr);
	// Accepts at most two characters: "123" is refused and "5" stays, while 12 passes as "12".
	state.registerSetting(u"Small", u"5", [](const String& t) { return t.size() <= 2; });

	// Setting an unknown key fails and does not create it; reading it gives an empty text.
	EXPECT_FALSE(state.setString(u"Unknown", u"1"));
	EXPECT_EQ(state.get(u"Unknown"), u"");

	struct Case { bool (*set)(CEngineState&); const char16_t* expected; };
	// Doubles keep at most three decimals and lose trailing zeros: 0.12345 becomes "0.123" and 2.0
	// becomes "2".
	const Case cases[] = {
		{ [](CEngineState& s) { return s.setInt(u"Free", -42); }, u"-42" },
		{ [](CEngineState& s) { return s.setDouble(u"Free", 1.5); }, u"1.5" },
		{ [](CEngineState& s) { return s.setDouble(u"Free", 2.0); }, u"2" },
		{ [](CEngineState& s) { return s.setDouble(u"Free", 0.12345); }, u"0.123" },
		{ [](CEngineState& s) { return s.setBool(u"Free", true); }, u"true" },
		{ [](CEngineState& s) { return s.setBool(u"Free", false); }, u"false" },
	};
	for (const Case& c : cases)
	{
		EXPECT_TRUE(c.set(state));
		EXPECT_EQ(state.get(u"Free"), c.expected);
	}

	EXPECT_FALSE(state.setString(u"Small", u"123"));
	EXPECT_EQ(state.get(u"Small"), u"5");
	EXPECT_TRUE(state.setInt(u"Small", 12));
	EXPECT_EQ(state.get(u"Small"), u"12");
}

TEST(StartupChecks, EngineFolderAndVersionStamp)
{
	ConfiguredEngine e;
	// The check looks for the engine folder in the current directory, so each case moves there and
	// this path leads back.
	const std::string previous = std::filesystem::current_path().string();
	::setenv("TOVEL_MESSAGEBOX", "stderr", 1);
	struct Case
	{
		const char* stamp;  // nullptr: no engine folder; "-": a folder without the stamp
		// The length is given apart from the text, so a stamp can be cut short, empty or longer
		// than four bytes.
		std::size_t size;
		const char* failure;  // nullptr: the check passes
	};
	// The first four bytes decide: a fifth one is ignored, while a stamp of two or none counts as
	// a different version.
	const Case cases[] = {
		{ nullptr, 0, "engine フォルダがありません。" },
		{ "-", 0, "Tovel Version Validation ファイルがありません。" },
		{ "\x4A\x79\x33\x01", 4, nullptr },
		{ "\x4A\x79\x33\x01\xFF", 5, nullptr },
		{ "\x4A\x79\x33\x02", 4, "engine フォルダのバージョンが異なります。" },
		{ "\x4A\x79", 2, "engine フォルダのバージョンが異なります。" },
		{ "", 0, "engine フォルダのバージョンが異なります。" },
	};
	for (const Case& c : cases)
	{
		// Each case has its own folder, so no stamp is left over from the case before.
		TempFolder run;
		if (c.stamp)
		{
			std::filesystem::create_directory(run.native("engine"));
			if (std::string(c.stamp) != "-")
				run.write("engine/TovelVersion", std::string(c.stamp, c.size));
		}
		std::filesystem::current_path(run.native(""));
		testing::internal::CaptureStderr();
		const bool passed = CheckEngineFolder();
		const std::string err = testing::internal::GetCapturedStderr();
		// Goes back before the temporary folder is destroyed at the end of this round, so the
		// process does not stay in a removed directory.
		std::filesystem::current_path(previous);
		EXPECT_EQ(passed, c.failure == nullptr) << (c.failure ? c.failure : "pass");
		if (c.failure)
		{
			// The failure reaches stderr in two forms, as an error line and as the message box
			// text.
			EXPECT_NE(err.find(std::string("[error]") + c.failure + "\n"), std::string::npos) << err;
			EXPECT_NE(err.find(std::string("Tovel エラー: ") + c.failure), std::string::npos) << err;
		}
	}
}
