/*
 * Checks how failed reads travel up from the platform read through the byte reader to the text and
 * INI readers. The tests write a temporary file, arm a fault that lets a set number of bytes
 * through, and then compare return values, error flags and captured log lines with exact
 * expectations. The fault is armed before the file is opened. Most tests then clear it and read
 * the same file again, so that a failure is told apart from a normal end of file.
 */
#include <gtest/gtest.h>
#include <cerrno>
#include <functional>
#include <Platform/File/File.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/INIReader.hpp>
#include <Engine/Foundation/TextReader.hpp>
#include <Engine/Foundation/TextEncoding.hpp>
#include "FileTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
namespace faulty = tvl::test::faulty;

namespace
{
	// The line a reader logs when the system fails one of its reads.
	std::string ReadFailureLine(const TempFolder& dir, const std::string& name)
	{
		// Compared as a whole string, so the native path, the Japanese wording and the system's
		// text for EIO must all match exactly.
		return "ファイル \"" + dir.native(name) + "\" を読み込めませんでした (Input/output error)";
	}

	// Each line carries its own 1-based number, so a reader's running count is enough to predict
	// the text it must return.
	std::string Numbered(int count)
	{
		std::string text;
		for (int i = 1; i <= count; ++i)
			text += "line " + std::to_string(i) + "\r\n";
		return text;
	}
}

TEST(FailedReads, ThePlatformReadTellsAnErrorFromTheEnd)
{
	TempFolder dir;
	dir.write("data.bin", std::string(1000, 'd'));
	faulty::Scope fault;
	faulty::FailReadsAfter("data.bin", 300);
	const int file = platform::OpenFile(dir.native("data.bin"), platform::FileAccess::Read);
	ASSERT_NE(file, platform::InvalidFile);
	std::string buffer(2000, '\0');
	bool failed = false;
	// 2000 bytes are asked of a 1000-byte file that fails after 300, so the count alone would look
	// like a short file; only the flag tells the two apart.
	EXPECT_EQ(platform::ReadFile(file, buffer.data(), 2000, failed), 300) << "the bytes before the error still count";
	EXPECT_TRUE(failed);
	// Checked before the file is closed, since a later system call may change errno.
	EXPECT_EQ(errno, EIO);
	platform::CloseFile(file);

	faulty::Clear();
	const int whole = platform::OpenFile(dir.native("data.bin"), platform::FileAccess::Read);
	// The flag is still true from the failed read above, so this also proves that a successful
	// call resets it.
	EXPECT_EQ(platform::ReadFile(whole, buffer.data(), 2000, failed), 1000);
	EXPECT_FALSE(failed) << "the end of the file is no error";
	platform::CloseFile(whole);
}

TEST(FailedReads, TheByteReaderKeepsTheErrorAndLogsItOnce)
{
	TempFolder dir;
	dir.write("data.bin", std::string(10000, 'd'));
	struct Case
	{
		const char* what;
		std::function<int64(BinaryReader&, char*)> read;
		// For loadToMemory, -1 stands for a reader that is not opened, which keeps it distinct
		// from an opened one of size 0.
		int64 count; // what the call returns
	};
	const Case cases[] = {
		{ "read", [](BinaryReader& r, char* b) { return r.read(b, 10000); }, 4096 },
		{ "read at a position", [](BinaryReader& r, char* b) { return r.read(b, 0, 10000); }, 4096 },
		{ "lookahead", [](BinaryReader& r, char* b) { return r.lookahead(b, 10000); }, 4096 },
		{ "lookahead at a position", [](BinaryReader& r, char* b) { return r.lookahead(b, 0, 10000); }, 4096 },
		// What was loaded is not the file: no part of it is handed on.
		{ "loadToMemory", [](BinaryReader& r, char*) { MemoryReader m = r.loadToMemory(); return m.isOpened() ? m.size() : -1; }, -1 },
	};
	std::string buffer(10000, '\0');
	for (const Case& c : cases)
	{
		faulty::Scope fault;
		faulty::FailReadsAfter("data.bin", 4096);
		LogCapture log;
		BinaryReader reader(dir.path("data.bin"));
		ASSERT_TRUE(reader.isOpened()) << c.what;
		EXPECT_FALSE(reader.hasReadError()) << c.what;
		EXPECT_EQ(c.read(reader, buffer.data()), c.count) << c.what;
		EXPECT_TRUE(reader.hasReadError()) << c.what;
		// Later reads fail again, and the file is named once.
		EXPECT_EQ(reader.read(buffer.data(), 0, 10), 0) << c.what;
		EXPECT_TRUE(reader.hasReadError()) << c.what;
		// The whole list is compared, so the second failing read above must not have added a line.
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, ReadFailureLine(dir, "data.bin") } })) << c.what;

		// Opening again starts clean.
		faulty::Clear();
		ASSERT_TRUE(reader.open(dir.path("data.bin")));
		EXPECT_FALSE(reader.hasReadError()) << c.what;
		EXPECT_EQ(reader.read(buffer.data(), 20000), 10000) << c.what;
		EXPECT_FALSE(reader.hasReadError()) << "reading to the end is no error: " << c.what;
		EXPECT_EQ(log.texts().size(), 1u) << c.what;
	}
}

TEST(FailedReads, TextReaderEndsAtTheFailureWithoutACutLine)
{
	const int total = 4000;
	const std::string ascii = Numbered(total);
	std::string utf16;
	// ASCII followed by a zero byte is the little-endian UTF-16 form: 'l' becomes 6C 00.
	for (char c : ascii)
		utf16 += std::string{ c, '\0' };
	struct Case
	{
		const char* what;
		std::string bytes;
	};
	const Case cases[] = {
		{ "UTF-8", test::Bytes({ 0xEF, 0xBB, 0xBF }) + ascii },
		{ "UTF-16LE", test::Bytes({ 0xFF, 0xFE }) + utf16 },
		{ "code page", ascii },
	};
	for (const Case& c : cases)
	{
		TempFolder dir;
		dir.write("lines.txt", c.bytes);
		faulty::Scope fault;
		// Half-way, and not at a line's end.
		faulty::FailReadsAfter("lines.txt", int64(c.bytes.size() / 2) + 3);
		LogCapture log;
		TextReader reader(dir.path("lines.txt"));
		ASSERT_TRUE(reader.isOpened()) << c.what;
		String line;
		int count = 0;
		while (reader.readLine(line))
		{
			++count;
			ASSERT_EQ(Unicode::ToUTF8(line), "line " + std::to_string(count)) << c.what;
		}
		EXPECT_GT(count, 1000) << c.what;
		EXPECT_LT(count, total / 2 + 100) << c.what;
		// The failing readLine must leave its argument alone, neither clearing it nor storing the
		// cut piece.
		EXPECT_EQ(Unicode::ToUTF8(line), "line " + std::to_string(count)) << "the last line given stays: " << c.what;
		EXPECT_TRUE(reader.hasReadError()) << c.what;
		EXPECT_TRUE(reader.isEOF()) << c.what;
		EXPECT_FALSE(reader.readLine(line)) << c.what;
		EXPECT_EQ(log.countText(LogLevel::Fail, ReadFailureLine(dir, "lines.txt")), 1u) << c.what;
		EXPECT_EQ(log.texts().size(), 1u) << c.what;
		EXPECT_EQ(log.count(), 0u) << "no numbered message: " << c.what;

		// The whole file without the fault.
		faulty::Clear();
		TextReader whole(dir.path("lines.txt"));
		count = 0;
		while (whole.readLine(line))
			++count;
		EXPECT_EQ(count, total) << c.what;
		EXPECT_FALSE(whole.hasReadError()) << c.what;
	}
}

TEST(FailedReads, ATextFileWhoseFirstBytesCannotBeReadDoesNotOpen)
{
	TempFolder dir;
	// The explicit length keeps the zero byte, which would otherwise end the string after "a".
	dir.write("lines.txt", test::Bytes({ 0xFF, 0xFE }) + std::string("a\0", 2));
	// Run with the encoding detected and with it given, as naming the encoding must not let the
	// open succeed.
	for (const Optional<TextEncoding>& forced : { Optional<TextEncoding>(), Optional<TextEncoding>(TextEncoding::UTF16LE) })
	{
		faulty::Scope fault;
		faulty::FailReadsAfter("lines.txt", 0);
		LogCapture log;
		TextReader reader(dir.path("lines.txt"), forced);
		EXPECT_FALSE(reader.isOpened());
		EXPECT_EQ(log.numbers(), std::vector<uint32>{ 17 });
		EXPECT_EQ(log.messages().front().args, dir.native("lines.txt"));
		EXPECT_EQ(log.countText(LogLevel::Fail, ReadFailureLine(dir, "lines.txt")), 1u);
		// Asked after the log checks, so whatever this second failing read logs can't upset their
		// counts.
		EXPECT_EQ(GetTextEncoding(dir.path("lines.txt")), TextEncoding::Unknown);
	}
}

TEST(FailedReads, INIReaderRefusesAFileWhoseReadFailsPartWay)
{
	TempFolder dir;
	std::string ini = "[Window]\n";
	for (int i = 0; i < 2000; ++i)
		ini += "key" + std::to_string(i) + " = " + std::to_string(i) + "\n";
	dir.write("config.ini", ini);

	faulty::Scope fault;
	faulty::FailReadsAfter("config.ini", int64(ini.size() / 2));
	LogCapture log;
	INIReader reader;
	EXPECT_FALSE(reader.open(dir.path("config.ini")));
	// key0 is at the top of the file, well before the fault, so its absence shows that the
	// readable half was discarded too.
	EXPECT_FALSE(reader.getValue(u"Window.key0").has_value()) << "nothing of the file is kept";
	EXPECT_EQ(log.numbers(), std::vector<uint32>{ 32 });
	EXPECT_EQ(log.messages().front().args, dir.native("config.ini"));
	// The failure is reported twice over: a numbered message from the open and one text line from
	// the read beneath it.
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, ReadFailureLine(dir, "config.ini") } }));

	faulty::Clear();
	ASSERT_TRUE(reader.open(dir.path("config.ini")));
	// The last key lies beyond the earlier fault, so finding it proves that the same reader object
	// recovers and takes in the whole file.
	EXPECT_EQ(reader.getValue(u"Window.key1999"), Optional<String>(String(u"1999")));
}
