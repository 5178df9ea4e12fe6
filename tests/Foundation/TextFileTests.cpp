/*
 * Checks how text files are decoded into lines and which bytes a writer produces. The tables write
 * raw bytes and read lines, or write text and read raw bytes, so reader and writer are tested
 * apart; the last test joins them in a round trip. All files live in a temporary folder whose one
 * file is rewritten for each table row. Failures are seen through LogCapture, which collects
 * messages from its construction on.
 */
#include <gtest/gtest.h>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Foundation/TextReader.hpp>
#include <Engine/Foundation/TextWriter.hpp>
#include "FileTestSupport.hpp"

using namespace tvl;
using tvl::test::Bytes;
using tvl::test::LogCapture;
using tvl::test::TempFolder;

namespace
{
	// With none the reader picks the encoding itself; a value forces it. The check after the loop
	// makes sure that readLine stopped at the end of the file and not earlier.
	std::vector<String> ReadLines(const String& path, const Optional<TextEncoding>& encoding = none)
	{
		TextReader reader(path, encoding);
		std::vector<String> lines;
		String line;
		while (reader.readLine(line))
			lines.push_back(line);
		EXPECT_TRUE(reader.isEOF());
		return lines;
	}

	using Lines = std::vector<String>;
}

TEST(TextEncoding, ToldByTheByteOrderMark)
{
	struct Case
	{
		std::string bytes;
		TextEncoding encoding;
	};
	// A mark counts only when complete: EF BB alone is ANSI, like plain text or an empty file. A
	// mark with nothing behind it still names its encoding.
	const Case cases[] = {
		{ Bytes({ 0xEF, 0xBB, 0xBF, 'a' }), TextEncoding::UTF8 },
		{ Bytes({ 0xEF, 0xBB, 0xBF }), TextEncoding::UTF8 },
		{ Bytes({ 0xFF, 0xFE, 'a', 0 }), TextEncoding::UTF16LE },
		{ Bytes({ 0xFE, 0xFF }), TextEncoding::UTF16BE },
		{ Bytes({ 0xEF, 0xBB }), TextEncoding::ANSI },
		{ "plain", TextEncoding::ANSI },
		{ "", TextEncoding::ANSI },
	};
	TempFolder dir;
	for (const Case& c : cases)
	{
		dir.write("t.txt", c.bytes);
		EXPECT_EQ(GetTextEncoding(dir.path("t.txt")), c.encoding) << c.bytes;

		// At the current position, which does not move.
		MemoryReader memory(("xy" + c.bytes).data(), int64(c.bytes.size() + 2));
		// "xy" stands in front of the mark, so a look at the start of the data would find none.
		// The reader must hold a copy, as the joined string ended with the statement above.
		memory.setPos(2);
		EXPECT_EQ(GetTextEncoding(memory), c.encoding);
		EXPECT_EQ(memory.getPos(), 2);
	}
	LogCapture log;
	// Unknown is for input that could not be opened, which keeps it apart from the ANSI of an
	// empty file.
	EXPECT_EQ(GetTextEncoding(dir.path("missing.txt")), TextEncoding::Unknown);
	EXPECT_EQ(log.numbers(), std::vector<uint32>{ 10 });
	EXPECT_EQ(GetTextEncoding(MemoryReader()), TextEncoding::Unknown);
}

TEST(TextReader, ReadsLinesInEveryEncoding)
{
	struct Case
	{
		const char* what;
		std::string bytes;
		// A forced encoding wins over the mark: with UTF16LE forced, a leading FE FF is skipped
		// and 61 00 still reads as "a".
		Optional<TextEncoding> forced;
		Lines lines;
	};
	// LF ends a line. In UTF-8 a CR vanishes anywhere, so a CR b gives "ab", while ANSI drops it
	// only before LF and keeps "x\ry". A bad four-byte sequence counts as one unit by its lead
	// byte: F0 9F 41 80 gives a single "?" and the 0x41 is swallowed. Unicode::FromUTF8 behaves
	// differently, with four U+FFFD for F4 90 80 80, so it cannot stand in for the reader's
	// decoding here.
	const Case cases[] = {
		{ "UTF-8 with BOM and CR LF", Bytes({ 0xEF, 0xBB, 0xBF, 'a', 0x0D, 0x0A, 'b' }), none, { u"a", u"b" } },
		{ "final LF gives no empty line", Bytes({ 0xEF, 0xBB, 0xBF, 'a', 0x0A, 'b', 0x0A }), none, { u"a", u"b" } },
		{ "every CR is dropped", Bytes({ 0xEF, 0xBB, 0xBF, 'a', 0x0D, 'b', 0x0D, 0x0D, 0x0A, 'c' }), none, { u"ab", u"c" } },
		{ "empty lines stay", Bytes({ 0xEF, 0xBB, 0xBF, 0x0A, 0x0A, 'x' }), none, { u"", u"", u"x" } },
		{ "Japanese in UTF-8", "\xEF\xBB\xBF日本語\nかな", none, { u"日本語", u"かな" } },
		{ "4-byte sequences are surrogate pairs", "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80" "b\xF0\xA0\xAE\xB7\xF4\x8F\xBF\xBF", none, { u"a\U0001F600b\U00020BB7\U0010FFFF" } },
		{ "4-byte sequences that are no character stay one ?", "\xEF\xBB\xBF" "a\xF4\x90\x80\x80" "b\xF0\x8F\xBF\xBF" "c\xF0\x9F\x41\x80" "d", none, { u"a?b?c?d" } },
		{ "5- and 6-byte sequences stay one ?", "\xEF\xBB\xBF" "a\xF8\x88\x80\x80\x80" "b\xFC\x84\x80\x80\x80\x80" "c", none, { u"a?b?c" } },
		{ "4-byte sequence cut off at the end", Bytes({ 0xEF, 0xBB, 0xBF, 'a', 0xF0, 0x9F, 0x98 }), none, { u"a?" } },
		{ "stray continuation byte ends the line", Bytes({ 0xEF, 0xBB, 0xBF, 'a', 0x80, 'b', 0x0A, 'c' }), none, { u"a", u"b", u"c" } },
		{ "sequence cut off at the end", Bytes({ 0xEF, 0xBB, 0xBF, 'a', 0xE6, 0x97 }), none, { u"a?" } },
		{ "forced UTF-8 without BOM", "abc\ndef", TextEncoding::UTF8, { u"abc", u"def" } },
		{ "forced UTF-8 with BOM skips it", "\xEF\xBB\xBFz", TextEncoding::UTF8, { u"z" } },
		{ "UTF-16LE", Bytes({ 0xFF, 0xFE, 'a', 0, 0x0D, 0, 0x0A, 0, 0xE5, 0x65, 'b', 0 }), none, { u"a", u"日b" } },
		{ "UTF-16BE", Bytes({ 0xFE, 0xFF, 0, 'a', 0, 0x0A, 0x65, 0xE5 }), none, { u"a", u"日" } },
		{ "UTF-16LE pair", Bytes({ 0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE, 0x0A, 0, 'a', 0 }), none, { u"\U0001F600", u"a" } },
		{ "UTF-16BE pair", Bytes({ 0xFE, 0xFF, 0xD8, 0x42, 0xDF, 0xB7 }), none, { u"\U00020BB7" } },
		{ "either UTF-16 mark is skipped", Bytes({ 0xFE, 0xFF, 'a', 0, 'b', 0 }), TextEncoding::UTF16LE, { u"ab" } },
		{ "forced UTF-16LE without BOM", Bytes({ 'o', 0, 'k', 0 }), TextEncoding::UTF16LE, { u"ok" } },
		{ "odd trailing byte", Bytes({ 0xFF, 0xFE, 'a', 0, 'b' }), none, { u"a" } },
		{ "ANSI in CP932", Bytes({ 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA, 0x0D, 0x0A, 'x', 0x0D, 'y' }), none, { u"日本語", u"x\ry" } },
		{ "ANSI with 0x5C and a final LF", Bytes({ 'C', ':', 0x5C, 'a', 0x0A }), none, { u"C:\\a" } },
		{ "empty file", "", none, {} },
		{ "BOM only", Bytes({ 0xEF, 0xBB, 0xBF }), none, {} },
	};
	TempFolder dir;
	for (const Case& c : cases)
	{
		dir.write("t.txt", c.bytes);
		EXPECT_EQ(ReadLines(dir.path("t.txt"), c.forced), c.lines) << c.what;
	}
}

TEST(TextReader, LeavesTheLineAloneAtTheEnd)
{
	TempFolder dir;
	dir.write("t.txt", "\xEF\xBB\xBFone");
	TextReader reader(dir.path("t.txt"));
	ASSERT_TRUE(reader.isOpened());
	EXPECT_FALSE(reader.isEOF());
	EXPECT_EQ(reader.path(), dir.path("t.txt"));
	String line = u"old";
	// The last line has no LF and still counts as a line.
	EXPECT_TRUE(reader.readLine(line));
	EXPECT_EQ(line, u"one");
	line = u"kept";
	// A failed read must leave its argument alone; "kept" would show both a cleared string and the
	// last line delivered again.
	EXPECT_FALSE(reader.readLine(line));
	EXPECT_EQ(line, u"kept");
}

TEST(TextReader, MissingFileIsReportedAndReadsNothing)
{
	TempFolder dir;
	LogCapture log;
	TextReader reader(dir.path("missing.txt"));
	EXPECT_FALSE(reader.isOpened());
	EXPECT_TRUE(reader.isEOF());
	String line;
	EXPECT_FALSE(reader.readLine(line));
	// Number 10 is what GetTextEncoding reports for a missing file, and 17 follows for the failed
	// reader.
	EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 10, 17 }));
	EXPECT_EQ(log.messages()[1].level, LogLevel::Fail);
	EXPECT_EQ(log.messages()[1].args, dir.native("missing.txt"));

	log.clear();
	// Forcing an encoding does not skip the first report; both numbers appear again.
	TextReader forced(dir.path("missing.txt"), TextEncoding::UTF16BE);
	EXPECT_FALSE(forced.isOpened());
	EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 10, 17 }));
}

TEST(TextWriter, WritesEachEncodingWithItsMarkAndLineEnds)
{
	struct Case
	{
		const char* what;
		TextEncoding encoding;
		// Written by separate calls to the same writer, so a row can test what happens across a
		// call boundary.
		std::vector<String> writes;
		bool writeln;
		std::string bytes;
	};
	// ANSI turns LF into CR LF unless a CR stands before it in the same call. The check does not
	// reach back into the previous call, so "a\r" followed by "\nb" gives two CRs. The Unicode
	// encodings leave LF as it is, and writeln adds CR LF in both of them shown here.
	const Case cases[] = {
		{ "ANSI LF", TextEncoding::ANSI, { u"a\nb" }, false, "a\r\nb" },
		{ "ANSI CR LF stays", TextEncoding::ANSI, { u"a\r\nb" }, false, "a\r\nb" },
		{ "ANSI LF at the start of a later call", TextEncoding::ANSI, { u"a\r", u"\nb" }, false, "a\r\r\nb" },
		{ "ANSI Japanese", TextEncoding::ANSI, { u"日本語" }, false, Bytes({ 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA }) },
		{ "ANSI unconvertible", TextEncoding::ANSI, { u"a€b" }, false, "a?b" },
		{ "UTF-8 keeps LF", TextEncoding::UTF8, { u"a\nb" }, false, "\xEF\xBB\xBF" "a\nb" },
		{ "UTF-8 Japanese", TextEncoding::UTF8, { u"日本" }, false, "\xEF\xBB\xBF日本" },
		{ "UTF-8 writeln", TextEncoding::UTF8, { u"x" }, true, "\xEF\xBB\xBFx\r\n" },
		{ "UTF-16LE", TextEncoding::UTF16LE, { u"a日" }, false, Bytes({ 0xFF, 0xFE, 'a', 0, 0xE5, 0x65 }) },
		{ "UTF-16BE writeln", TextEncoding::UTF16BE, { u"a" }, true, Bytes({ 0xFE, 0xFF, 0, 'a', 0, 0x0D, 0, 0x0A }) },
		{ "UTF-8 pairs as 4-byte sequences", TextEncoding::UTF8, { u"a\U0001F600\U00020BB7" }, false, "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80\xF0\xA0\xAE\xB7" },
		{ "UTF-16LE pair", TextEncoding::UTF16LE, { u"\U0001F600" }, false, Bytes({ 0xFF, 0xFE, 0x3D, 0xD8, 0x00, 0xDE }) },
		{ "UTF-16BE pair", TextEncoding::UTF16BE, { u"\U0001F600" }, false, Bytes({ 0xFE, 0xFF, 0xD8, 0x3D, 0xDE, 0x00 }) },
	};
	TempFolder dir;
	for (const Case& c : cases)
	{
		TextWriter w;
		ASSERT_TRUE(w.open(dir.path("out.txt"), c.encoding)) << c.what;
		for (const String& text : c.writes)
			c.writeln ? w.writeln(text) : w.write(text);
		// Closed before the bytes are compared, so the file is complete.
		w.close();
		EXPECT_EQ(dir.read("out.txt"), c.bytes) << c.what;
	}
}

TEST(TextWriter, AppendKeepsTheFilesEncodingAndWritesNoSecondMark)
{
	TempFolder dir;
	{
		TextWriter w(dir.path("le.txt"), OpenMode::Trunc, TextEncoding::UTF16LE);
		w.write(u"a");
	}
	{
		// The file's mark beats the argument: UTF8 is asked for, but "b" is added as 62 00.
		TextWriter w(dir.path("le.txt"), OpenMode::Append, TextEncoding::UTF8);
		ASSERT_TRUE(w.isOpened());
		w.write(u"b");
	}
	EXPECT_EQ(dir.read("le.txt"), Bytes({ 0xFF, 0xFE, 'a', 0, 'b', 0 }));

	// A file without a BOM is ANSI; a missing or empty one becomes UTF-8 with its BOM.
	dir.write("plain.txt", "x");
	dir.write("empty.txt", "");
	{
		// The requested UTF-16BE is ignored. The LF written next comes out as CR LF, which shows
		// that the ANSI rule is in force, where UTF-16BE would give 00 0A.
		TextWriter plain(dir.path("plain.txt"), OpenMode::Append, TextEncoding::UTF16BE);
		plain.write(u"\n");
		// The encoding asked for is ignored here as well, since a new file opened for appending
		// starts as UTF-8.
		TextWriter created(dir.path("sub/new.txt"), OpenMode::Append, TextEncoding::UTF16LE);
		created.write(u"n");
		TextWriter empty(dir.path("empty.txt"), OpenMode::Append, TextEncoding::ANSI);
		empty.write(u"e");
	}
	EXPECT_EQ(dir.read("plain.txt"), "x\r\n");
	EXPECT_EQ(dir.read("sub/new.txt"), "\xEF\xBB\xBFn");
	EXPECT_EQ(dir.read("empty.txt"), "\xEF\xBB\xBF" "e");
}

TEST(TextWriter, ClosedWriterWritesNothingAndFailureIsReported)
{
	TempFolder dir;
	dir.write("file", "x");
	TextWriter closed;
	EXPECT_FALSE(closed.isOpened());
	closed.write(u"ignored");

	LogCapture log;
	TextWriter w;
	// The parent is a regular file, so the folder for the path cannot be made.
	EXPECT_FALSE(w.open(dir.path("file/inside.txt"), TextEncoding::UTF8));
	EXPECT_FALSE(w.isOpened());
	// Fatal, because back() on an empty list is undefined. Only the last message is compared, so
	// others may come before it.
	ASSERT_FALSE(log.messages().empty());
	EXPECT_EQ(log.messages().back().number, 22u);
	EXPECT_EQ(log.messages().back().level, LogLevel::Fail);
	EXPECT_EQ(log.messages().back().args, dir.native("file/inside.txt"));
}

TEST(TextFiles, WrittenTextReadsBack)
{
	const String text = u"Tovel 日本語 ~\\ テスト";
	// The code page has no characters beyond U+FFFF; the Unicode encodings keep them.
	const String beyond = u"\U0001F600 \U00020BB7\U0001F600";
	TempFolder dir;
	for (TextEncoding e : { TextEncoding::ANSI, TextEncoding::UTF8, TextEncoding::UTF16LE, TextEncoding::UTF16BE })
	{
		const bool unicode = e != TextEncoding::ANSI;
		{
			TextWriter w(dir.path("rt.txt"), OpenMode::Trunc, e);
			w.writeln(text);
			// An empty line in the middle and a last line without a line end are the two forms a
			// line splitter easily loses.
			w.writeln(u"");
			if (unicode)
				w.writeln(beyond);
			w.write(u"end");
		}
		const Lines expected = unicode ? Lines{ text, u"", beyond, u"end" } : Lines{ text, u"", u"end" };
		// No encoding is passed, so the reader must find it by the mark, or fall back to ANSI
		// where there is none.
		EXPECT_EQ(ReadLines(dir.path("rt.txt")), expected) << int(e);
	}
}
