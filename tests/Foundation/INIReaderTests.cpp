/*
 * Checks how INIReader turns a text file into values looked up as "section.key", or by the bare
 * key for lines above the first section. Each test writes a small file, opens it and asks for
 * values; a missing name gives none, which differs from an empty value. An error anywhere, or a
 * failed open, must leave the reader with no values.
 */
#include <gtest/gtest.h>
#include <Engine/Foundation/INIReader.hpp>
#include "FileTestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;

namespace
{
	// The UTF-8 byte order mark; it must not become part of the first line.
	const std::string Bom = "\xEF\xBB\xBF";
}

TEST(INIReader, LooksUpTrimmedSectionKeysAndValues)
{
	TempFolder dir;
	dir.write("config.ini", Bom +
		"; comment\r\n"
		"bare = 1\r\n"
		"Window.iWidth = from the top\r\n"
		"[ Window ]  trailing text\r\n"
		"  iWidth   =   640  \r\n"
		"bFullscreen=\r\n"
		"eFormula = a=b=c\r\n"
		"   # indented comment\r\n"
		"\t; another\r\n"
		"\r\n"
		"[Sound]\r\n"
		"iWidth=2\r\n"
		"名前=値\r\n");
	INIReader ini;
	ASSERT_TRUE(ini.open(dir.path("config.ini")));

	struct Case
	{
		const char16_t* name;
		Optional<String> value;
	};
	// Spaces around section, key and value are dropped, and text after the closing bracket is
	// ignored. A value begins after the first =, so "a=b=c" stays whole. The name asked for is not
	// trimmed: a space at its end finds nothing.
	const Case cases[] = {
		{ u"bare", String(u"1") },
		{ u"Window.iWidth", String(u"from the top") }, // the bare spelling came first in the file
		{ u"Window.bFullscreen", String(u"") },
		{ u"Window.eFormula", String(u"a=b=c") },
		{ u"Sound.iWidth", String(u"2") },
		{ u"Sound.名前", String(u"値") },
		{ u"window.iWidth", none }, // names are case-sensitive
		{ u"iWidth", none },
		{ u"Window", none },
		{ u"", none },
		{ u"Window.iWidth ", none },
	};
	for (const Case& c : cases)
		EXPECT_EQ(ini.getValue(c.name), c.value) << Unicode::ToUTF8(c.name);
}

TEST(INIReader, TheFirstErrorFailsTheWholeFile)
{
	struct Case
	{
		const char* what;
		std::string text;
		uint32 message;
		int32 line;
	};
	const Case cases[] = {
		{ "section without ]", "a=1\n[Window\nb=2\n", 34, 2 },
		{ "section seen before", "[A]\nx=1\n[B]\n[ A ]\n", 35, 4 },
		{ "key without =", "[A]\n\njust text\n", 36, 3 },
		{ "= first", "[A]\n  = 5\n", 37, 2 },
		{ "key twice in one section", "[A]\nk=1\n[B]\nk=2\nj=3\n k = 4\n", 38, 6 },
		{ "bare key twice", "k=1\nk=2\n", 38, 2 },
	};
	TempFolder dir;
	for (const Case& c : cases)
	{
		dir.write("bad.ini", c.text);
		LogCapture log;
		INIReader ini;
		EXPECT_FALSE(ini.open(dir.path("bad.ini"))) << c.what;
		// The exact error comes first, with path and line joined by "|", then 32 with the path
		// alone.
		ASSERT_EQ(log.numbers(), (std::vector<uint32>{ c.message, 32 })) << c.what;
		EXPECT_EQ(log.messages()[0].level, LogLevel::Fail);
		EXPECT_EQ(log.messages()[0].args, dir.native("bad.ini") + "|" + std::to_string(c.line)) << c.what;
		EXPECT_EQ(log.messages()[1].args, dir.native("bad.ini"));
		// Nothing of a failed file is looked up.
		EXPECT_FALSE(ini.getValue(u"a").has_value()) << c.what;
		EXPECT_FALSE(ini.getValue(u"A.x").has_value()) << c.what;
	}
}

TEST(INIReader, UnopenedOrMissingFileHasNoValues)
{
	INIReader never;
	EXPECT_FALSE(never.getValue(u"Window.iWidth").has_value());

	TempFolder dir;
	dir.write("ok.ini", "[A]\nk=v\n");
	INIReader ini;
	// The reader must hold a value first, or the check after the failed open would prove nothing.
	ASSERT_TRUE(ini.open(dir.path("ok.ini")));
	LogCapture log;
	EXPECT_FALSE(ini.open(dir.path("missing.ini")));
	EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 10, 17 }));
	// Opening clears what the reader held before.
	EXPECT_FALSE(ini.getValue(u"A.k").has_value());
}

TEST(INIReader, ReadsEveryTextEncoding)
{
	TempFolder dir;
	// Both files must give the same value. The first has no byte order mark; the second starts
	// with FF FE, UTF-16 with the low byte first. Its zero bytes would end a C string, so the
	// bytes are listed one by one.
	const std::pair<const char*, std::string> files[] = {
		{ "ansi", tvl::test::Bytes({ '[', 'S', ']', '\r', '\n', 'k', '=', 0x93, 0xFA, 0x96, 0x7B }) },
		{ "utf16", tvl::test::Bytes({ 0xFF, 0xFE, '[', 0, 'S', 0, ']', 0, '\n', 0, 'k', 0, '=', 0, 0xE5, 0x65, 0x2C, 0x67 }) },
	};
	for (const auto& [name, bytes] : files)
	{
		dir.write(name, bytes);
		INIReader ini;
		ASSERT_TRUE(ini.open(dir.path(name))) << name;
		EXPECT_EQ(ini.getValue(u"S.k"), Optional<String>(String(u"日本"))) << name;
	}
}
