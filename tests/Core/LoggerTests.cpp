/*
 * Checks the HTML log from its head to its foot, and the plain text that goes to stderr beside it.
 * Most tests build a LoggedEngine with a small message table, call init(), write through the free
 * log functions or the logger itself, and compare the file's body after the head. Settings are
 * changed through the engine state by their text keys, and validators decide whether a new text is
 * taken. Shutting the engine down writes the foot, so tests that check the end of the file do so
 * first. Images are checked by decoding the embedded data again.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <thread>
#include <Engine/Core/CLogger.hpp>
#include <Engine/Core/ITovelEngineState.hpp>
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Image/ImageCodec.hpp>
#include "CoreTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using namespace tvl::coretest;

namespace
{
	// Taken from the running module, so the expected head holds whatever the test program is
	// called.
	std::string Name()
	{
		return Unicode::ToUTF8(FileSystem::BaseName(FileSystem::ModulePath()));
	}

	// Counts matches that do not overlap: "aa" is found once in "aaa". The piece must not be
	// empty, or the search would never move forward.
	std::size_t Count(const std::string& text, const std::string& piece)
	{
		std::size_t n = 0;
		for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
			++n;
		return n;
	}
}

TEST(LoggerFile, StartsWithTheBOMAndTheExactHead)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	const std::string name = Name();
	const std::string expected = BOM +
		"<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"UTF-8\" />\n<title>" + name + " Log</title>\n<style>\n"
		"body\t\t{ background-color: #18202A; font-family: 'Segoe UI','メイリオ','Meiryo','ヒラギノ角ゴ Pro W3','Hiragino Kaku Gothic Pro','Osaka','ＭＳ Ｐゴシック','MS PGothic','Arial',sans-serif; }\n"
		"h2\t\t\t{ color: #FFEEDD; text-align: center; }\n"
		"p\t\t\t{ margin: 0px 12% 0px; padding: 5px 20px 5px; font-size: 14px; }\n"
		"p.error\t\t{ background: #F03000; color: #000011; }\n"
		"p.fail\t\t{ background: #E08000; color: #001122; }\n"
		"p.warning\t{ background: #D0D020; color: #001133; }\n"
		"p.script\t{ background: #20AA4A; color: #FFEEFF; }\n"
		"p.app\t\t{ background: #202A2A; color: #FFEEDD; }\n"
		"p.info\t\t{ background: #000A0A; color: #FFEEDD; }\n"
		"p.debug\t\t{ background: #001F2F; color: #FFEEDD; }\n"
		"p.advice\t{ background: #000A0A; color: #FFEEDD; }\n"
		"p.resource\t{ background: #008A20; color: #FFEEDD; }\n"
		"p.c0\t\t{ color: #FFEEDD; text-align: center; font-size: 20px; }\n"
		"p.c1\t\t{ color: #FFEEDD; text-align: center; font-size: 12px; }\n"
		"p.c2\t\t{ color: #AA9988; text-align: center; font-size: 9px; }\n"
		"</style>\n</head>\n<body>\n<h2>" + name + " Log</h2>\n";
	// The file is read while the logger still has it in use, so the head must have reached the
	// disk by the end of init().
	EXPECT_EQ(e.log(), expected);
}

TEST(LoggerFile, NameInTheHeadIsEscaped)
{
	const std::string head = Unicode::ToUTF8(LogHTML::Head(u"a<b>&'\""));
	EXPECT_NE(head.find("<title>a&lt;b&gt;&amp;&apos;&quot; Log</title>"), std::string::npos);
	EXPECT_NE(head.find("<h2>a&lt;b&gt;&amp;&apos;&quot; Log</h2>\n"), std::string::npos);
}

TEST(LoggerFile, FileGetsEntitiesWhileTheDebuggerGetsTheTextAsItIs)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	testing::internal::CaptureStderr();
	Log(LogLevel::Info, u"<a&>");
	Log(LogLevel::Warning, u"say \"it's\"");
	const std::string err = testing::internal::GetCapturedStderr();
	// Stderr gets the level name in brackets and the unescaped text; only the file carries
	// entities.
	EXPECT_EQ(err, "[info]<a&>\n[warning]say \"it's\"\n");
	EXPECT_EQ(e.body(), "<p class=\"info\">&lt;a&amp;&gt;</p>\n<p class=\"warning\">say &quot;it&apos;s&quot;</p>\n");
}

TEST(LoggerFile, RawLinesAreUnfilteredAndEndWithCRLF)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	// Level 0 drops the Info line below but not the raw one. Raw lines end with CRLF, paragraphs
	// with a plain line feed.
	ASSERT_TRUE(TovelEngine::GetEngineState()->setString(u"Logger.OutputLevel", u"0"));
	LogRaw(u"<hr width=\"76%\">");
	Log(LogLevel::Info, u"dropped");
	EXPECT_EQ(e.body(), "<hr width=\"76%\">\r\n");
}

TEST(LoggerFilter, OutputLevelDecidesWhichLevelsReachFileAndDebugger)
{
	struct Case
	{
		const char16_t* outputLevel;
		// Levels are ordered by number, so every level up to and including this one is written and
		// those above are dropped.
		LogLevel highestWritten;
	};
	const Case cases[] = {
		{ u"0", LogLevel::Script },
		{ u"1", LogLevel::Info },
		{ u"2", LogLevel::Debug },
	};
	// A fresh engine for each row keeps one row's paragraphs out of the next row's log.
	for (const Case& c : cases)
	{
		LoggedEngine e({ "zero" });
		ASSERT_TRUE(e.logger().init());
		ASSERT_TRUE(TovelEngine::GetEngineState()->setString(u"Logger.OutputLevel", c.outputLevel));
		testing::internal::CaptureStderr();
		for (int32 level = 0; level <= 6; ++level)
			Log(LogLevel(level), u"m");
		const std::string err = testing::internal::GetCapturedStderr();
		const std::string body = e.body();
		for (int32 level = 0; level <= 6; ++level)
		{
			const std::string cls = LogLevelClass(LogLevel(level));
			// File and stderr share this one decision. With output level 1, Info is written to
			// both and Debug to neither.
			const bool written = level <= int32(c.highestWritten);
			EXPECT_EQ(body.find("<p class=\"" + cls + "\">m</p>\n") != std::string::npos, written)
				<< "output level " << Unicode::ToUTF8(StringView(c.outputLevel)) << ", level " << cls;
			EXPECT_EQ(err.find("[" + cls + "]m\n") != std::string::npos, written);
		}
	}
}

TEST(LoggerFilter, NothingIsWrittenBeforeInit)
{
	LoggedEngine e({ "zero" });
	testing::internal::CaptureStderr();
	Log(LogLevel::Error, u"early");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(LoggerSettings, DefaultsAndValidators)
{
	LoggedEngine e({ "zero" });
	CLogger& logger = e.logger();
	// Before init() the getters return 0, 0 and 2; init() brings in the real defaults 256, 75 and
	// 1.
	EXPECT_EQ(logger.maxImageSize(), 0);
	EXPECT_EQ(logger.imageQuality(), 0);
	EXPECT_EQ(logger.outputLevel(), 2);
	ASSERT_TRUE(logger.init());
	EXPECT_EQ(logger.maxImageSize(), 256);
	EXPECT_EQ(logger.imageQuality(), 75);
	EXPECT_EQ(logger.outputLevel(), 1);

	ITovelEngineState* state = TovelEngine::GetEngineState();
	struct Case
	{
		const char16_t* key;
		const char16_t* text;
		bool accepted;
		// Each row names the getter that shows its setting, so one loop can check all three
		// settings.
		int32 (CLogger::*value)() const;
		int32 expected;
	};
	// Rows share one engine and run in order, so an accepted value stays for the rows after it. A
	// number is read from the start of the text, with C prefixes: "2 levels" gives 2, "0x200"
	// gives 512 and "010" is octal, giving 8. Text without a number, or with one out of range, is
	// refused.
	const Case cases[] = {
		{ u"Logger.OutputLevel", u"3", false, &CLogger::outputLevel, 1 },
		{ u"Logger.OutputLevel", u"-1", false, &CLogger::outputLevel, 1 },
		{ u"Logger.OutputLevel", u"abc", false, &CLogger::outputLevel, 1 },
		{ u"Logger.OutputLevel", u"2 levels", true, &CLogger::outputLevel, 2 },
		{ u"Logger.ImageQuality", u"101", false, &CLogger::imageQuality, 75 },
		{ u"Logger.ImageQuality", u"100", true, &CLogger::imageQuality, 100 },
		{ u"Logger.MaxImageSize", u"0", false, &CLogger::maxImageSize, 256 },
		{ u"Logger.MaxImageSize", u"8193", false, &CLogger::maxImageSize, 256 },
		{ u"Logger.MaxImageSize", u"0x200", true, &CLogger::maxImageSize, 512 },
		{ u"Logger.MaxImageSize", u"010", true, &CLogger::maxImageSize, 8 },
	};
	for (const Case& c : cases)
	{
		const String before = state->get(c.key);
		EXPECT_EQ(state->setString(c.key, c.text), c.accepted) << Unicode::ToUTF8(StringView(c.text));
		EXPECT_EQ((logger.*c.value)(), c.expected) << Unicode::ToUTF8(StringView(c.text));
		// The state keeps an accepted text as typed, so it returns "2 levels" while the getter
		// returns 2. A refused text leaves the old one in place.
		EXPECT_EQ(state->get(c.key), c.accepted ? String(c.text) : before);
	}
}

TEST(LoggerOnce, SameIdWritesOnceAndIsKeptEvenWhenFiltered)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	LogOnce(LogLevel::Info, 5, u"first");
	LogOnce(LogLevel::Info, 5, u"second");
	// Debug is above the default output level, so nothing is written, but ID 9 is used up and the
	// Info line after it stays silent too.
	LogOnce(LogLevel::Debug, 9, u"filtered");
	LogOnce(LogLevel::Info, 9, u"never");
	LogOnce(LogLevel::Info, -3, u"other id");
	EXPECT_EQ(e.body(), "<p class=\"info\">first</p>\n<p class=\"info\">other id</p>\n");
}

TEST(LoggerMessages, NumberedLinesWithArgumentsAndTheirFaults)
{
	// Lines are numbered from 0, so "value {} and {}" is message 1 and the table ends at 5.
	LoggedEngine e({ "zero", "value {} and {}", "", "broken {", "{} at line {}", "last {}" });
	ASSERT_TRUE(e.logger().init());
	LogMessage(LogLevel::Info, 1, String(u"日本"), 5);
	LogMessage(LogLevel::Info, 2);
	// A malformed line, or one with too few arguments as in the next call, is written as it
	// stands, without formatting.
	LogMessage(LogLevel::Fail, 3, 1);
	LogMessage(LogLevel::Fail, 1, u"only one");
	// Escaping comes after formatting, so markup inside an argument ends up as entities.
	LogMessage(LogLevel::Info, 4, String(u"<p>"), uint32(12));
	LogMessage(LogLevel::Info, 5, u'x');
	// Numbers past the end of the table write nothing, not even an empty paragraph.
	LogMessage(LogLevel::Info, 6);
	LogMessage(LogLevel::Info, 0xFFFFFFFFu);
	EXPECT_EQ(e.body(),
		"<p class=\"info\">value 日本 and 5</p>\n"
		"<p class=\"info\"></p>\n"
		"<p class=\"fail\">broken {</p>\n"
		"<p class=\"fail\">value {} and {}</p>\n"
		"<p class=\"info\">&lt;p&gt; at line 12</p>\n"
		"<p class=\"info\">last x</p>\n");
}

TEST(LoggerMessages, HugeFieldWidthsAreLoggedAsTheyStand)
{
	LoggedEngine e({ "{:>1000000000}|", "[{:>4}] {:.2f}", "{:>{}}|", "{:.1025}|", "{{:>99999}} {}" });
	ASSERT_TRUE(e.logger().init());
	LogMessage(LogLevel::Info, 0, 1);
	LogMessage(LogLevel::Info, 1, 7, 2.5);
	LogMessage(LogLevel::Info, 2, u"x", 1000000000);
	LogMessage(LogLevel::Info, 3, u"y");
	LogMessage(LogLevel::Info, 4, 3);
	EXPECT_EQ(e.body(),
		"<p class=\"info\">{:&gt;1000000000}|</p>\n"
		"<p class=\"info\">[   7] 2.50</p>\n"
		"<p class=\"info\">{:&gt;{}}|</p>\n"
		"<p class=\"info\">{:.1025}|</p>\n"
		"<p class=\"info\">{:&gt;99999} 3</p>\n");
}

TEST(LoggerMessages, LengthsCountTheNULAndTheLastLineTwo)
{
	LoggedEngine e({ "zero", "", "last" });
	ASSERT_TRUE(e.logger().init());
	const auto [zero, zeroLength] = GetLogMessage(0);
	ASSERT_NE(zero, nullptr);
	EXPECT_EQ(String(zero), u"zero");
	EXPECT_EQ(zeroLength, 5u);
	EXPECT_EQ(GetLogMessage(1).second, 1u);
	EXPECT_EQ(GetLogMessage(2).second, 6u);
	EXPECT_EQ(GetLogMessage(3).first, nullptr);
	EXPECT_EQ(GetLogMessage(3).second, 0u);
}

TEST(LoggerMessages, TheShippedTableHasEveryNumberAndFormatsWithItsArguments)
{
	LoggedEngine e({}, false);
	CLogger::Paths paths;
	paths.logFile = e.folder.path("log.html");
	// Points at the table in the source tree instead of the temporary folder, and has to be set
	// before init() reads it.
	paths.messages = Unicode::FromUTF8(TOVEL_TEST_SOURCE_DIR "/engine-files/LogMessages.txt");
	e.logger().setPaths(paths);
	ASSERT_TRUE(e.logger().init());
	// The table must hold exactly the numbers 0 to 149, so adding or removing a line means
	// changing these two checks.
	ASSERT_NE(GetLogMessage(149).first, nullptr);
	EXPECT_EQ(GetLogMessage(150).first, nullptr);
	// The callers with several arguments; a line with too many placeholders would come out raw.
	LogMessage(LogLevel::Fail, 38, String(u"/x/config.ini"), 7);
	LogMessage(LogLevel::Fail, 56, 2, 1, 4);
	LogMessage(LogLevel::Info, 111, 0, String(u"Pad"), 12);
	LogMessage(LogLevel::Fail, 83, u"Image::save", String(u"a.png"));
	const std::string body = e.body();
	// A line that failed to format would keep its placeholders, so none may be left in the body.
	EXPECT_EQ(Count(body, "{}"), 0u) << body;
	EXPECT_NE(body.find("/x/config.ini"), std::string::npos);
	EXPECT_NE(body.find("Pad"), std::string::npos);
}

TEST(LoggerStartup, MissingMessageTableFailsWithTheErrorLineThenTheFoot)
{
	std::string log;
	{
		LoggedEngine e({}, false);
		// Even when it fails, init() has already written the head and the error line. Later
		// paragraphs are dropped, while raw lines and the foot still go in.
		EXPECT_FALSE(e.logger().init());
		Log(LogLevel::Error, u"after the failure");
		LogRaw(u"<hr width=\"76%\">");
		e.shutDown();
		// Read after shutDown() so that the foot is included, and inside the block because the
		// folder belongs to e.
		log = e.log();
	}
	const std::size_t head = log.find(" Log</h2>\n");
	ASSERT_NE(head, std::string::npos);
	// The searched text is 10 characters long, so this is everything after the head.
	EXPECT_EQ(log.substr(head + 10),
		"<p class=\"error\">Engine/LogMessages.txt not found</p>\r\n"
		"<hr width=\"76%\">\r\n"
		"</body>\n</html>\n");
}

TEST(LoggerStartup, AMessageTableWhoseReadFailsPartWayFailsAsAMissingOneDoes)
{
	std::vector<std::string> lines;
	// Thousands of lines make a table large enough for the failure to strike in the middle of its
	// content.
	for (int i = 0; i < 3000; ++i)
		lines.push_back("message " + std::to_string(i) + " {}");
	std::string log, err;
	{
		LoggedEngine e(lines);
		const std::string table = e.folder.native("LogMessages.txt");
		tvl::test::faulty::Scope fault;
		// The first half of the file reads normally and the rest fails.
		tvl::test::faulty::FailReadsAfter(table, int64(e.folder.read("LogMessages.txt").size() / 2));
		testing::internal::CaptureStderr();
		EXPECT_FALSE(e.logger().init());
		err = testing::internal::GetCapturedStderr();
		// Message 1 lies in the half that was read, yet it must not be available.
		EXPECT_EQ(GetLogMessage(1).first, nullptr) << "no part of the table is kept";
		// Stderr names the full path and the consequence, while the log file gets the same short
		// line as for a missing table.
		EXPECT_EQ(err, "[error]" + Unicode::ToUTF8(FileSystem::FullPath(Unicode::FromUTF8(table))) +
			" could not be read: without its message table the engine does not start and the program ends\n");
		e.shutDown();
		log = e.log();
	}
	const std::size_t head = log.find(" Log</h2>\n");
	ASSERT_NE(head, std::string::npos);
	EXPECT_EQ(log.substr(head + 10), "<p class=\"error\">Engine/LogMessages.txt not found</p>\r\n</body>\n</html>\n");
}

TEST(LoggerFoot, CreditListBecomesItsParagraphs)
{
	// A line starting with "@@ " opens a new entry. The lines up to the next such line are joined
	// into one paragraph with line breaks between them.
	const std::vector<String> lines = { u"@@ libfoo1", u"Copyright 2020 A <a@b.example>", u"License: MIT", u"@@ libbar", u"Public domain" };
	EXPECT_EQ(Unicode::ToUTF8(LogHTML::Foot(lines)),
		"<p class=\"c0\">Credits</p>\n"
		"<p class=\"c1\">libfoo1</p>\n"
		"<p class=\"c2\">Copyright 2020 A &lt;a@b.example&gt;<br>License: MIT</p>\n"
		"<p class=\"c1\">libbar</p>\n"
		"<p class=\"c2\">Public domain</p>\n"
		"</body>\n</html>\n");
	// With no credits even the heading is left out and only the closing tags remain.
	EXPECT_EQ(Unicode::ToUTF8(LogHTML::Foot({})), "</body>\n</html>\n");
}

TEST(LoggerImage, ParagraphCarriesTheDataURIAndTheSize)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	// Four bytes that are no complete picture: writeEncodedImage embeds what it is given without
	// decoding it. They encode to "iVBORw==", and the first three alone to "iVBO" without padding.
	const unsigned char bytes[] = { 0x89, 'P', 'N', 'G' };
	// The flag selects the type in the data URI, true for PNG and false for JPEG. The size is
	// written as passed in.
	e.logger().writeEncodedImage(LogLevel::App, u"a<b", bytes, sizeof bytes, true, 256, 128);
	e.logger().writeEncodedImage(LogLevel::Debug, u"dropped", bytes, sizeof bytes, false, 1, 1);
	e.logger().writeEncodedImage(LogLevel::Info, u"", bytes, 3, false, 3, 2);
	EXPECT_EQ(e.body(),
		"<p class=\"app\"><img src=\"data:image/png;base64,iVBORw==\" width=\"256\" height=\"128\">a&lt;b</p>\n"
		"<p class=\"info\"><img src=\"data:image/jpeg;base64,iVBO\" width=\"3\" height=\"2\"></p>\n");
}

TEST(LoggerThreads, ParagraphsOfManyThreadsStayWhole)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	constexpr int Threads = 4, PerThread = 200;
	// Also keeps the 800 lines of the threads out of the test program's own output.
	testing::internal::CaptureStderr();
	std::vector<std::thread> threads;
	for (int t = 0; t < Threads; ++t)
		threads.emplace_back([t] {
			for (int i = 0; i < PerThread; ++i)
				Log(LogLevel::Info, u"thread ", t, u" message ", i, u" with some length to it");
		});
	for (std::thread& thread : threads)
		thread.join();
	testing::internal::GetCapturedStderr();
	const std::string body = e.body();
	// Beginnings and ends are counted separately, 4 * 200 = 800 of each. The order of the threads'
	// paragraphs is left open.
	EXPECT_EQ(Count(body, "<p class=\"info\">thread "), std::size_t(Threads * PerThread));
	EXPECT_EQ(Count(body, " with some length to it</p>\n"), std::size_t(Threads * PerThread));
}

namespace
{
	// Collects 6 bits per character and emits a byte as soon as 8 are there. For "iV" the values
	// 34 and 21 give 2197; dropping the 4 spare bits leaves 0x89. Decoding stops at the padding,
	// and a character outside the alphabet makes the whole result empty.
	std::string DecodeBase64(const std::string& text)
	{
		static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
		std::string out;
		uint32 bits = 0;
		int count = 0;
		for (char c : text)
		{
			if (c == '=')
				break;
			const std::size_t v = alphabet.find(c);
			if (v == std::string::npos)
				return std::string();
			// Old bits run off the top, which is harmless because at most the lowest 12 are ever
			// read.
			bits = (bits << 6) | uint32(v);
			count += 6;
			if (count >= 8)
			{
				count -= 8;
				out.push_back(char((bits >> count) & 0xFF));
			}
		}
		return out;
	}

	// Width and height come from the tag's attributes, not from the picture data, so tests can
	// compare the two. The text keeps its entities.
	struct Embedded
	{
		std::string format, bytes;
		int width = 0, height = 0;
		std::string text;
	};

	// The one image paragraph of the body.
	Embedded ParseImageParagraph(const std::string& body)
	{
		Embedded e;
		const std::string start = "<p class=\"info\"><img src=\"data:image/";
		// Matches only at the very start of the body. Otherwise the empty result makes the
		// caller's expectations fail.
		if (body.rfind(start, 0) != 0)
			return e;
		std::size_t at = start.size();
		const std::size_t semi = body.find(";base64,", at);
		e.format = body.substr(at, semi - at);
		// Skips the 8 characters of the base64 marker.
		at = semi + 8;
		const std::size_t quote = body.find('"', at);
		e.bytes = DecodeBase64(body.substr(at, quote - at));
		// Starts at the quote that closes the data URI, which is why the pattern begins with a
		// quote.
		std::sscanf(body.c_str() + quote, "\" width=\"%d\" height=\"%d\">", &e.width, &e.height);
		const std::size_t close = body.find("\">", quote + 1);
		e.text = body.substr(close + 2, body.find("</p>\n") - close - 2);
		return e;
	}
}

TEST(LoggerImage, LargePictureIsEmbeddedAsAFittedJPEGAtTheDefaultQuality)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	// Wider than the default limit of 256, so it is scaled by 256 / 1000: 500 becomes 128 and the
	// proportions stay.
	Image image(1000, 500, Color(200, 40, 10));
	testing::internal::CaptureStderr();
	e.logger().writeImage(LogLevel::Info, u"shot <1>", image);
	// Stderr gets only the caption, unescaped and without picture data.
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "[info]shot <1>\n");
	const Embedded embedded = ParseImageParagraph(e.body());
	EXPECT_EQ(embedded.format, "jpeg");
	EXPECT_EQ(embedded.width, 256);
	EXPECT_EQ(embedded.height, 128);
	EXPECT_EQ(embedded.text, "shot &lt;1&gt;");
	MemoryReader reader(embedded.bytes.data(), int64(embedded.bytes.size()));
	// Decoding shows that the data itself was scaled, not just the attributes.
	const Image decoded = ImageCodec::DecodeJPEG(reader);
	EXPECT_EQ(decoded.width(), 256u);
	EXPECT_EQ(decoded.height(), 128u);
}

TEST(LoggerImage, QualityHundredEmbedsAnExactPNGAndSmallPicturesKeepTheirSize)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	ASSERT_TRUE(TovelEngine::GetEngineState()->setString(u"Logger.ImageQuality", u"100"));
	Image image(3, 2);
	for (uint32 y = 0; y < 2; ++y)
		for (uint32 x = 0; x < 3; ++x)
			image[y][x] = Color(uint8(x * 80), uint8(y * 200), 7, uint8(255 - x));
	e.logger().writeImage(LogLevel::Info, u"", image);
	const Embedded embedded = ParseImageParagraph(e.body());
	EXPECT_EQ(embedded.format, "png");
	EXPECT_EQ(embedded.width, 3);
	EXPECT_EQ(embedded.height, 2);
	MemoryReader reader(embedded.bytes.data(), int64(embedded.bytes.size()));
	const Image decoded = ImageCodec::DecodePNG(reader);
	// The sizes must match before the loop indexes the decoded pixels.
	ASSERT_EQ(decoded.width(), 3u);
	ASSERT_EQ(decoded.height(), 2u);
	for (uint32 y = 0; y < 2; ++y)
		for (uint32 x = 0; x < 3; ++x)
			EXPECT_EQ(decoded[y][x], image[y][x]);
}

TEST(LoggerImage, FilteredOrEmptyPicturesEmbedNothing)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	e.logger().writeImage(LogLevel::Debug, u"filtered", Image(4, 4));
	// A picture without pixels still logs its text as an ordinary paragraph.
	e.logger().writeImage(LogLevel::Info, u"empty", Image());
	EXPECT_EQ(e.body(), "<p class=\"info\">empty</p>\n");
}

TEST(LoggerFile, ALogFileThatCannotBeOpenedIsToldOnStderrOnce)
{
	LoggedEngine e({ "zero" });
	// A folder where the log should be.
	e.folder.write("log.html/keep", "x");
	testing::internal::CaptureStderr();
	// A log file that cannot be opened is no reason for init() to fail.
	EXPECT_TRUE(e.logger().init());
	Log(LogLevel::Error, u"lost");
	Log(LogLevel::Info, u"lost too");
	// Shut down while stderr is still captured, so that a second complaint from writing the foot
	// would be noticed.
	e.shutDown();
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(err, "[error]ログファイル \"" + e.folder.native("log.html") + "\" を開けませんでした (" + std::strerror(EISDIR)
		+ ")。このログはファイルに残りません\n");
	EXPECT_EQ(e.folder.read("log.html/keep"), "x");
}

TEST(LoggerFile, AFullDiskNeitherStopsTheLoggerNorGoesUnheard)
{
	LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	const std::size_t headSize = e.log().size();
	testing::internal::CaptureStderr();
	{
		// Leaves room for 100 bytes after the head. Each paragraph takes 16 + 60 + 5 = 81 bytes,
		// so the first fits and the second crosses the limit.
		test::FileSizeLimit full(headSize + 100);
		ASSERT_TRUE(full.active());
		// The log's own failed write is logged while its file is being written: it must neither come back
		// to the file (and its lock) nor be lost.
		for (int i = 0; i < 5; ++i)
			Log(LogLevel::Info, String(60, u'x'));
		// Still under the limit, so the foot cannot be written either, and this must not be
		// reported again.
		e.shutDown();
	}
	const std::string err = testing::internal::GetCapturedStderr();
	const std::string told = "[fail]BinaryWriter: ファイル \"" + e.folder.native("log.html") + "\" に書き込めませんでした ("
		+ std::strerror(EFBIG) + ")\n";
	// All five texts reach stderr, but the failed write is told once, however many writes fail
	// after it.
	EXPECT_EQ(Count(err, told), 1u) << err;
	EXPECT_EQ(Count(err, "[info]" + std::string(60, 'x') + "\n"), 5u);
	EXPECT_EQ(e.log().size(), headSize + 100);
}
