/*
 * Checks the byte-level readers and writers against files in a temporary folder and against
 * memory. One parameterized suite runs the same position, clamping and lookahead checks on a
 * memory, a file and an archive-entry reader, each built by a factory that gets the fixture's
 * folder. The other tests cover what differs by kind: copies that share a position, opening and
 * loading, append and truncate, a writer's bytes passing to a reader, and the seek and read
 * callbacks. The last test feeds a pipe from a second thread, so one system read may return less
 * than was asked for.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <Platform/File/File.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileArchive.hpp>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Foundation/MemoryWriter.hpp>
#include <Engine/Foundation/ReaderCallbacks.hpp>
#include <TvaPacker.hpp>
#include "FileTestSupport.hpp"

using namespace tvl;
using tvl::test::TempFolder;

namespace
{
	const std::string Digits = "0123456789";

	// Cuts the string to the count the reader returned, so a test may ask for more than is left:
	// 20 bytes asked at position 4 of the digits give the six bytes "456789". n must not be
	// negative, because it sizes the buffer first.
	std::string ReadText(IReader& r, int64 n)
	{
		std::string s(static_cast<std::size_t>(n), '\0');
		s.resize(static_cast<std::size_t>(r.read(s.data(), n)));
		return s;
	}

	// Every reader kind over the same ten bytes; the archive entry sits behind another entry so its base is not 0.
	struct ReaderKind
	{
		const char* name;
		// Whether a read at an explicit position leaves the reader behind the bytes it read. After
		// setPos(1), reading 3 bytes at 6 ends at 9 if true and stays at 1 if false.
		bool readAtPosMoves;
		// Files a kind needs are written to the folder before its reader opens them. The folder
		// belongs to the fixture, so it outlives the reader.
		std::function<std::unique_ptr<IReader>(const TempFolder&)> make;
	};

	const ReaderKind ReaderKinds[] = {
		{ "Memory", true, [](const TempFolder&) { return std::make_unique<MemoryReader>(Digits.data(), int64(Digits.size())); } },
		{ "Binary", true, [](const TempFolder& dir) {
			 dir.write("digits.bin", Digits);
			 return std::make_unique<BinaryReader>(dir.path("digits.bin"));
		 } },
		{ "ArchiveEntry", false, [](const TempFolder& dir) {
			 // The neighbours hold other letters, so a read not clamped to the entry's ten bytes
			 // can show up as an 'x' or a 'y'.
			 std::vector<tools::TvaEntry> entries = { { u"before", ByteArray(7, 'x') }, { u"digits", ByteArray(Digits.begin(), Digits.end()) }, { u"after", ByteArray(5, 'y') } };
			 BinaryWriter out(dir.path("digits.tva"));
			 // EXPECT instead of ASSERT, since a fatal assertion returns void and this lambda
			 // returns a reader.
			 EXPECT_TRUE(tools::WriteTva(entries, out));
			 out.close();
			 // The FileArchive is a temporary and gone after this statement, so the returned
			 // reader has to work without it.
			 return std::make_unique<ArchivedFileReader>(FileArchive(dir.path("digits.tva")).load(u"digits"));
		 } },
	};

	class ReaderContract : public ::testing::TestWithParam<ReaderKind>
	{
	protected:
		TempFolder dir;
	};
}

TEST_P(ReaderContract, PositionsStayWithinZeroAndTheSize)
{
	auto r = GetParam().make(dir);
	ASSERT_TRUE(r->isOpened());
	ASSERT_EQ(r->size(), 10);
	EXPECT_TRUE(r->supportsLookahead());

	// The size itself is a legal position, one behind the last byte. 11 and -1 are refused, and
	// the position stays at the 3 set before.
	EXPECT_TRUE(r->setPos(10));
	EXPECT_EQ(r->getPos(), 10);
	EXPECT_TRUE(r->setPos(3));
	EXPECT_FALSE(r->setPos(11));
	EXPECT_FALSE(r->setPos(-1));
	EXPECT_EQ(r->getPos(), 3);
}

TEST_P(ReaderContract, ReadsClampToTheEndAndAdvance)
{
	auto r = GetParam().make(dir);
	char buf[32] = {};
	EXPECT_EQ(r->read(buf, 4), 4);
	EXPECT_EQ(std::string(buf, 4), "0123");
	EXPECT_EQ(r->getPos(), 4);
	EXPECT_EQ(ReadText(*r, 20), "456789");
	EXPECT_EQ(r->getPos(), 10);
	// The end of the data is a count of 0, not an error value, and a negative count gives 0 too.
	EXPECT_EQ(r->read(buf, 5), 0);
	EXPECT_EQ(r->read(buf, -5), 0);
}

TEST_P(ReaderContract, LookaheadNeverMovesThePosition)
{
	auto r = GetParam().make(dir);
	ASSERT_TRUE(r->setPos(8));
	char buf[16] = {};
	// Only the bytes at 8 and 9 are left, so 4 asked give 2.
	EXPECT_EQ(r->lookahead(buf, 4), 2);
	EXPECT_EQ(std::string(buf, 2), "89");
	EXPECT_EQ(r->getPos(), 8);

	// At an explicit position, after the position was moved elsewhere.
	EXPECT_EQ(r->lookahead(buf, 5, 10), 5);
	EXPECT_EQ(std::string(buf, 5), "56789");
	EXPECT_EQ(r->getPos(), 8);

	EXPECT_EQ(r->lookahead(buf, -1, 4), 0);
	// Position 10 is valid for setPos but holds no byte, so a lookahead there gives 0.
	EXPECT_EQ(r->lookahead(buf, 10, 4), 0);
	EXPECT_EQ(r->getPos(), 8);
}

TEST_P(ReaderContract, ReadAtAPositionAndOutsideTheData)
{
	auto r = GetParam().make(dir);
	ASSERT_TRUE(r->setPos(1));
	char buf[16] = {};
	EXPECT_EQ(r->read(buf, 6, 3), 3);
	EXPECT_EQ(std::string(buf, 3), "678");
	EXPECT_EQ(r->getPos(), GetParam().readAtPosMoves ? 9 : 1);

	// A position outside the data reads nothing and never reads from somewhere else.
	std::memset(buf, '#', sizeof buf);
	// The '#' fill makes a byte copied from a wrong place visible even when the returned count is
	// 0.
	EXPECT_EQ(r->read(buf, -2, 4), 0);
	EXPECT_EQ(r->read(buf, 11, 4), 0);
	EXPECT_EQ(buf[0], '#');
}

TEST_P(ReaderContract, ReadsAfterSkippingPastTheEndGiveNothing)
{
	auto r = GetParam().make(dir);
	// The position after this skip is not checked. Wherever 25 over ten bytes leads, both ways of
	// reading must give 0.
	r->skip(25);
	char buf[4];
	EXPECT_EQ(r->read(buf, 4), 0);
	EXPECT_EQ(r->lookahead(buf, 4), 0);
}

// The kind's name becomes part of the test name, so names must be unique and keep to letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Readers, ReaderContract, ::testing::ValuesIn(ReaderKinds),
	[](const auto& info) { return std::string(info.param.name); });

TEST(MemoryReader, ConstructionAndAssignment)
{
	MemoryReader closed;
	EXPECT_FALSE(closed.isOpened());
	EXPECT_EQ(closed.size(), 0);

	MemoryReader fromNull(nullptr, 5);
	EXPECT_FALSE(fromNull.isOpened());

	MemoryReader fromBytes(ByteArray{ 1, 2, 3 });
	EXPECT_TRUE(fromBytes.isOpened());
	EXPECT_EQ(fromBytes.size(), 3);
	EXPECT_EQ(fromBytes.data()[2], 3);

	fromBytes.skip(2);
	// The position was 2, which would be the end of the two new bytes; assign has to set it back
	// to 0.
	fromBytes.assign(ByteArray{ 9, 8 });
	EXPECT_EQ(fromBytes.getPos(), 0);
	EXPECT_EQ(fromBytes.size(), 2);
	EXPECT_EQ(fromBytes.data()[0], 9);

	// The bytes of a pointer and count are copied, not referenced.
	char source[3] = { 'a', 'b', 'c' };
	MemoryReader copied(source, 3);
	source[0] = 'z';
	EXPECT_EQ(copied.data()[0], 'a');
}

TEST(MemoryReader, SkipBeforeTheStartReadsNothing)
{
	MemoryReader r(Digits.data(), 10);
	// Unlike setPos(-1), a skip to before the start is not refused. The read that follows must
	// give 0 and not touch memory in front of the bytes.
	EXPECT_EQ(r.skip(-4), -4);
	char buf[4];
	EXPECT_EQ(r.read(buf, 4), 0);
}

// The decoders' seek callbacks: fseek's origins, and a refused seek leaves the position alone.
TEST(ReaderCallbacks, SeekFollowsTheOriginAndRefusalsStayPut)
{
	// Each case starts at position 3 of ten bytes: 2 from SEEK_CUR gives 5, -4 from SEEK_END gives
	// 6. A result of -1 is a refusal, so posAfter is 3 again. INT64_MAX from the end would
	// overflow if it were simply added to 10, and origin 7 is none of the three.
	struct Case { int64 offset; int origin; int64 result; int64 posAfter; };
	const Case cases[] = {
		{ 4, SEEK_SET, 4, 4 }, { 2, SEEK_CUR, 5, 5 }, { -3, SEEK_CUR, 0, 0 }, { 0, SEEK_END, 10, 10 },
		{ -4, SEEK_END, 6, 6 }, { 1, SEEK_END, -1, 3 }, { -4, SEEK_CUR, -1, 3 }, { 11, SEEK_SET, -1, 3 },
		{ INT64_MAX, SEEK_END, -1, 3 }, { INT64_MIN, SEEK_CUR, -1, 3 }, { 0, 7, -1, 3 },
	};
	for (const Case& c : cases)
	{
		MemoryReader reader(Digits.data(), int64(Digits.size()));
		reader.setPos(3);
		EXPECT_EQ(SeekForCallback(reader, c.offset, c.origin), c.result) << c.offset << " " << c.origin;
		EXPECT_EQ(reader.getPos(), c.posAfter) << c.offset << " " << c.origin;
	}
	MemoryReader reader(Digits.data(), int64(Digits.size()));
	reader.setPos(8);
	char buffer[8] = {};
	// Taken as a signed number this count would be -1 and read nothing. It has to count as very
	// large and give the 2 bytes left.
	EXPECT_EQ(ReadForCallback(reader, buffer, UINT64_MAX), 2);
	EXPECT_EQ(std::string(buffer, 2), "89");
	EXPECT_EQ(ReadForCallback(reader, buffer, 4), 0);
}

TEST(ReaderCopies, ShareThePosition)
{
	TempFolder dir;
	dir.write("d.bin", Digits);
	BinaryReader file(dir.path("d.bin"));
	MemoryReader memory(Digits.data(), 10);
	for (IReader* r : { static_cast<IReader*>(&file), static_cast<IReader*>(&memory) })
	{
		char buf[3];
		ASSERT_EQ(r->read(buf, 3), 3);
	}
	// The copies are made at position 3 and read 2 bytes, which moves the originals to 5. Code
	// that needs a position of its own must build a separate reader.
	BinaryReader fileCopy = file;
	MemoryReader memoryCopy = memory;
	char buf[2];
	fileCopy.read(buf, 2);
	memoryCopy.read(buf, 2);
	EXPECT_EQ(file.getPos(), 5);
	EXPECT_EQ(memory.getPos(), 5);

	// Closing one copy closes the file they share.
	fileCopy.close();
	EXPECT_FALSE(file.isOpened());
}

TEST(BinaryReader, OpensOnlyExistingRegularFiles)
{
	TempFolder dir;
	dir.write("sub/f.bin", "abc");
	BinaryReader r;
	EXPECT_FALSE(r.isOpened());
	EXPECT_FALSE(r.open(dir.path("missing.bin")));
	// POSIX systems can open a folder for reading, so the refusal needs a look at the file type.
	EXPECT_FALSE(r.open(dir.path("sub")));
	EXPECT_FALSE(r.isOpened());
	char buf[4];
	EXPECT_EQ(r.read(buf, 4), 0);
	EXPECT_EQ(r.size(), 0);
	EXPECT_EQ(r.loadToMemory().size(), 0);

	// "\" separators and a different spelling of a folder find the file.
	EXPECT_TRUE(r.open(dir.path("SUB\\F.bin")));
	EXPECT_EQ(r.size(), 3);
	// Opening again replaces the file.
	dir.write("g.bin", "0123456");
	EXPECT_TRUE(r.open(dir.path("g.bin")));
	EXPECT_EQ(r.size(), 7);
}

TEST(BinaryReader, LoadToMemoryClampsToTheFile)
{
	TempFolder dir;
	dir.write("d.bin", Digits);
	BinaryReader r(dir.path("d.bin"));

	struct Case
	{
		int64 pos, size;
		bool opened;
		std::string bytes;
	};
	// Too large a size is cut: 100 bytes from 6 give 4. A negative size or a start at or behind
	// the end gives an opened, empty reader; only the negative start gives a closed one.
	const Case cases[] = {
		{ 0, 10, true, Digits },
		{ 6, 100, true, "6789" },
		{ 3, 2, true, "34" },
		{ 4, -3, true, "" },
		{ 10, 5, true, "" },
		{ 15, 5, true, "" },
		{ -1, 5, false, "" },
	};
	for (const Case& c : cases)
	{
		MemoryReader m = r.loadToMemory(c.pos, c.size);
		EXPECT_EQ(m.isOpened(), c.opened) << c.pos << "," << c.size;
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), static_cast<std::size_t>(m.size())), c.bytes) << c.pos << "," << c.size;
	}
	MemoryReader all = r.loadToMemory();
	EXPECT_EQ(all.size(), 10);
	// Loading moves the file's own position behind the loaded range, 5 + 3 = 8, whatever it was
	// before.
	r.setPos(2);
	r.loadToMemory(5, 3);
	EXPECT_EQ(r.getPos(), 8);
}

TEST(BinaryWriter, CreatesMissingFoldersAndTruncates)
{
	TempFolder dir;
	{
		// Nothing calls close in this scope, so the destructor must leave the bytes in the file
		// before it is read back.
		BinaryWriter w(dir.path("a/b/c/out.bin"));
		ASSERT_TRUE(w.isOpened());
		EXPECT_EQ(w.write("hello", 5), 5u);
		EXPECT_EQ(w.size(), 5);
		EXPECT_EQ(w.getPos(), 5);
	}
	EXPECT_EQ(dir.read("a/b/c/out.bin"), "hello");

	BinaryWriter w(dir.path("a/b/c/out.bin"), OpenMode::Trunc);
	EXPECT_EQ(w.size(), 0);
	w.write("xy", 2);
	w.close();
	EXPECT_FALSE(w.isOpened());
	EXPECT_EQ(w.write("z", 1), 0u);
	EXPECT_EQ(dir.read("a/b/c/out.bin"), "xy");
}

TEST(BinaryWriter, AppendStartsAtTheOldEnd)
{
	TempFolder dir;
	dir.write("log.bin", "12345");
	BinaryWriter w(dir.path("log.bin"), OpenMode::Append);
	ASSERT_TRUE(w.isOpened());
	EXPECT_EQ(w.getPos(), 5);
	w.write("678", 3);
	EXPECT_EQ(w.size(), 8);

	// The size is 8, so 9 would leave a gap and is refused, while 8 is the end.
	EXPECT_FALSE(w.setPos(9));
	EXPECT_FALSE(w.setPos(-1));
	EXPECT_TRUE(w.setPos(8));
	// Append only chooses the starting position. A later seek is honoured, so "ab" replaces bytes
	// 1 and 2 of "12345678" instead of landing at the end.
	EXPECT_TRUE(w.setPos(1));
	w.write("ab", 2);
	w.close();
	EXPECT_EQ(dir.read("log.bin"), "1ab45678");

	BinaryWriter created(dir.path("new.bin"), OpenMode::Append);
	EXPECT_TRUE(created.isOpened());
	EXPECT_EQ(created.getPos(), 0);
}

TEST(BinaryWriter, FailsOnAFolderOrAnImpossiblePath)
{
	TempFolder dir;
	dir.write("file", "x");
	BinaryWriter w;
	EXPECT_FALSE(w.open(dir.path("")));
	// "file" is a regular file, so no folder of that name can be created for the path.
	EXPECT_FALSE(w.open(dir.path("file/inside.bin")));
	EXPECT_FALSE(w.open(u""));
	EXPECT_FALSE(w.isOpened());
	EXPECT_EQ(w.size(), 0);
}

TEST(MemoryWriter, RetrieveHandsOverTheBytesInOrder)
{
	MemoryWriter w;
	EXPECT_TRUE(w.isOpened());
	EXPECT_EQ(w.write("ab", 2), 2u);
	EXPECT_EQ(w.write("cde", 3), 3u);
	EXPECT_EQ(w.write("fghi", 4), 4u);
	EXPECT_EQ(w.write("x", 0), 0u);
	EXPECT_EQ(w.write(nullptr, 3), 0u);

	// retrieve leaves the writer empty at position 0, so a later call gives only what was written
	// since.
	MemoryReader r = w.retrieve();
	EXPECT_TRUE(r.isOpened());
	EXPECT_EQ(r.getPos(), 0);
	EXPECT_EQ(ReadText(r, 100), "abcdefghi");
	EXPECT_EQ(w.size(), 0);
	EXPECT_EQ(w.getPos(), 0);

	// The writer is usable again afterwards.
	w.write("z", 1);
	EXPECT_EQ(w.retrieve().size(), 1);
}

TEST(MemoryWriter, OverwritingKeepsTheBytesAfterTheWrittenRange)
{
	MemoryWriter w;
	w.write("0123456789", 10);
	EXPECT_FALSE(w.setPos(11));
	EXPECT_FALSE(w.setPos(-1));
	ASSERT_TRUE(w.setPos(2));
	w.write("ab", 2);
	EXPECT_EQ(w.getPos(), 4);
	ASSERT_TRUE(w.setPos(8));
	// From 8 the first two bytes replace "89" and the other two extend the data from 10 to 12
	// bytes.
	w.write("WXYZ", 4);
	MemoryReader r = w.retrieve();
	EXPECT_EQ(ReadText(r, 100), "01ab4567WXYZ");
}

TEST(FileReads, LoopUntilTheCountIsMetInsteadOfStoppingAtTheFirstShortRead)
{
	// A pipe hands out what has been written so far, as a huge file read hands out one chunk per call.
	int fds[2];
	ASSERT_EQ(::pipe(fds), 0);
	std::thread writer([fd = fds[1]] {
		const std::string chunk(1000, 'p');
		for (int i = 0; i < 3; ++i)
		{
			EXPECT_EQ(::write(fd, chunk.data(), chunk.size()), ssize_t(chunk.size()));
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		::close(fd);
	});
	std::vector<char> buf(4000);
	// Starts as true to show that ReadFile also clears the flag on success.
	bool failed = true;
	EXPECT_EQ(platform::ReadFile(fds[0], buf.data(), 3000, failed), 3000);
	EXPECT_FALSE(failed);
	// At the end the count is what there was, and the end is no failure.
	failed = true;
	// The 0 comes once the thread has closed the write end; until then a read of the empty pipe
	// would block.
	EXPECT_EQ(platform::ReadFile(fds[0], buf.data(), 1000, failed), 0);
	EXPECT_FALSE(failed);
	writer.join();
	::close(fds[0]);
}
