/*
 * Checks that the archive reader finds entries by name, keeps reads inside one entry and refuses
 * malformed tables with a set message number. Archives come from two sources: the packer writes
 * valid ones, while Header and Record build raw bytes for tables it would not be asked to write. A
 * test writes the file into its own temporary folder, opens a FileArchive on it, loads a reader by
 * name and compares what comes out. Where log numbers are checked, the LogCapture is created
 * before the call that should log.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cstring>
#include <limits>
#include <random>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileArchive.hpp>
#include <TvaPacker.hpp>
#include "FileTestSupport.hpp"

extern char** environ;

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;

namespace
{
	// Writes the low byte first whatever the host's byte order, so 0x01020304 becomes 04 03 02 01.
	void PutU32(std::string& s, uint32 v)
	{
		for (int i = 0; i < 4; ++i)
			s.push_back(char(v >> (8 * i)));
	}

	// The value goes through uint64 so that a negative number keeps its two's complement bytes: -5
	// is written as FB followed by seven FF bytes.
	void PutI64(std::string& s, int64 v)
	{
		for (int i = 0; i < 8; ++i)
			s.push_back(char(uint64(v) >> (8 * i)));
	}

	// Builds the 24-byte file header: 4 magic bytes, version, entry count and 12 zero bytes.
	// Exactly four characters of magic are read, so a shorter literal must not be passed.
	std::string Header(uint32 count, const char* magic = "TVAF", uint32 version = 0)
	{
		std::string s(magic, 4);
		PutU32(s, version);
		PutU32(s, count);
		s.append(12, '\0');
		return s;
	}

	// Builds one table record: 24 fixed bytes, then the name as two bytes per unit, low byte
	// first. The default nameLength means the real length of the name; another value makes the
	// record claim a length that its name does not have.
	std::string Record(const std::u16string& name, int64 size, int64 offset, uint32 nameLength = uint32(-1))
	{
		std::string s;
		PutU32(s, 0);
		PutU32(s, nameLength == uint32(-1) ? uint32(name.size()) : nameLength);
		PutI64(s, size);
		PutI64(s, offset);
		for (char16_t c : name)
		{
			s.push_back(char(c & 0xFF));
			s.push_back(char(c >> 8));
		}
		return s;
	}

	// Sizes the string from the reader, then cuts it to the count that read returned, so a short
	// read shows up as a shorter string. Expects a reader still at its start.
	std::string ReadAll(IReader& r)
	{
		std::string s(static_cast<std::size_t>(std::max<int64>(r.size(), 0)), '\0');
		s.resize(static_cast<std::size_t>(r.read(s.data(), int64(s.size()))));
		return s;
	}

	// The writer goes out of scope on return, before the caller opens the archive. A failed ASSERT
	// ends only this helper, not the test that called it.
	void Pack(const TempFolder& dir, const std::string& file, const std::vector<tools::TvaEntry>& entries)
	{
		BinaryWriter out(dir.path(file));
		ASSERT_TRUE(tools::WriteTva(entries, out));
	}

	ByteArray Bytes(const std::string& s)
	{
		return ByteArray(s.begin(), s.end());
	}
}

TEST(FileArchive, PackedEntriesReadBackByName)
{
	TempFolder dir;
	// 70000 bytes do not fit a 16-bit size. Since 7 is odd, the pattern runs through all 256 byte
	// values before it repeats, so zero bytes and shifted data are covered too.
	std::string big(70000, '\0');
	for (std::size_t i = 0; i < big.size(); ++i)
		big[i] = char(i * 7);
	Pack(dir, "a.tva", { { u"circle128.png", Bytes("disc") }, { u"日本語.txt", Bytes("kanji") }, { u"big.bin", Bytes(big) }, { u"empty", {} } });

	FileArchive archive(dir.path("a.tva"));
	ASSERT_TRUE(archive.isOpened());
	struct Case
	{
		const char16_t* name;
		std::string bytes;
	};
	for (const Case& c : { Case{ u"circle128.png", "disc" }, Case{ u"日本語.txt", "kanji" }, Case{ u"big.bin", big }, Case{ u"empty", "" } })
	{
		ArchivedFileReader r = archive.load(c.name);
		EXPECT_TRUE(r.isOpened());
		EXPECT_EQ(r.size(), int64(c.bytes.size()));
		EXPECT_EQ(ReadAll(r), c.bytes);
	}
	// Names match exactly.
	EXPECT_FALSE(archive.load(u"Circle128.png").isOpened());
	EXPECT_FALSE(archive.load(u"missing").isOpened());
	EXPECT_EQ(archive.load(u"missing").size(), 0);
}

// Both readers come from one archive, so each must keep its own position. If they shared one, the
// second read of two would not go on at "56789" after seven bytes were taken from one.
TEST(FileArchive, InterleavedReadsOfTwoEntriesStayApart)
{
	TempFolder dir;
	Pack(dir, "a.tva", { { u"one", Bytes("AAAAAAAAAA") }, { u"two", Bytes("0123456789") } });
	FileArchive archive(dir.path("a.tva"));
	ArchivedFileReader one = archive.load(u"one");
	ArchivedFileReader two = archive.load(u"two");

	char a[10], b[10];
	ASSERT_EQ(two.read(b, 5), 5);
	ASSERT_EQ(one.read(a, 7), 7);
	ASSERT_EQ(two.read(b + 5, 5), 5);
	EXPECT_EQ(std::string(b, 10), "0123456789");
	EXPECT_EQ(std::string(a, 7), "AAAAAAA");
}

TEST(FileArchive, ZeroEntriesAndDuplicateNames)
{
	TempFolder dir;
	Pack(dir, "empty.tva", {});
	FileArchive empty(dir.path("empty.tva"));
	EXPECT_TRUE(empty.isOpened());
	EXPECT_FALSE(empty.load(u"anything").isOpened());

	Pack(dir, "dup.tva", { { u"x", Bytes("first") }, { u"x", Bytes("second") } });
	FileArchive dup(dir.path("dup.tva"));
	ASSERT_TRUE(dup.isOpened());
	// Names may repeat in a table; the entry stored first wins.
	ArchivedFileReader r = dup.load(u"x");
	EXPECT_EQ(ReadAll(r), "first");
}

TEST(FileArchive, OpeningTwiceOrAMissingFileFails)
{
	TempFolder dir;
	Pack(dir, "a.tva", {});
	LogCapture log;
	FileArchive archive(dir.path("a.tva"));
	EXPECT_TRUE(archive.isOpened());
	EXPECT_FALSE(archive.open(dir.path("a.tva")));

	FileArchive missing(dir.path("none.tva"));
	EXPECT_FALSE(missing.isOpened());
	// The second open on an archive already open logs 63. The missing file logs 10 and then 64,
	// and the last carries the path.
	EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 63, 10, 64 }));
	EXPECT_EQ(log.messages()[0].level, LogLevel::Error);
	EXPECT_EQ(log.messages()[2].level, LogLevel::Error);
	EXPECT_EQ(log.messages()[2].args, dir.native("none.tva"));
}

TEST(FileArchive, HostileTablesFailWithTheirMessage)
{
	const std::string valid = Header(1) + Record(u"a", 1, 0);
	struct Case
	{
		const char* what;
		std::string bytes;
		uint32 message;
	};
	// The header needs 24 bytes, so 23 give 65. The cut name claims six units but only three are
	// left after the 24 fixed bytes, which gives 68. A length of 4097 is reported as 69 although
	// no name bytes follow, so the limit is tested before the name is read. A huge count ends like
	// a count of 3: at the first record that is not there.
	const Case cases[] = {
		{ "empty file", "", 65 },
		{ "truncated header", valid.substr(0, 23), 65 },
		{ "bad magic", Header(0, "TVAX"), 66 },
		{ "version 1", Header(0, "TVAF", 1), 67 },
		{ "short record", Header(1) + Record(u"a", 1, 0).substr(0, 20), 68 },
		{ "count beyond the records", Header(3) + Record(u"a", 1, 0), 68 },
		{ "name cut off", Header(1) + Record(u"abcdef", 1, 0).substr(0, 30), 68 },
		{ "name too long", Header(1) + Record(u"", 1, 0, 4097), 69 },
		{ "huge count", Header(0xFFFFFFFFu) + Record(u"a", 1, 0), 68 },
	};
	TempFolder dir;
	for (const Case& c : cases)
	{
		dir.write("bad.tva", c.bytes);
		LogCapture log;
		FileArchive archive(dir.path("bad.tva"));
		EXPECT_FALSE(archive.isOpened()) << c.what;
		EXPECT_EQ(log.numbers(), std::vector<uint32>{ c.message }) << c.what;
		// Entries read before the failure are never handed out.
		EXPECT_FALSE(archive.load(u"a").isOpened()) << c.what;
	}
}

TEST(FileArchive, ANameOf4096UnitsIsAccepted)
{
	TempFolder dir;
	const std::u16string name(4096, u'n');
	// Offsets count from the start of the file, so offset 0 with size 3 yields the first three
	// magic bytes. The name has the greatest accepted length; 4097 units are refused above.
	dir.write("long.tva", Header(1) + Record(name, 3, 0));
	FileArchive archive(dir.path("long.tva"));
	ASSERT_TRUE(archive.isOpened());
	ArchivedFileReader r = archive.load(String(name));
	EXPECT_EQ(ReadAll(r), "TVA");
}

TEST(FileArchive, RecordRangesAreClampedToTheFile)
{
	constexpr int64 Max = std::numeric_limits<int64>::max();
	constexpr int64 Min = std::numeric_limits<int64>::min();
	// Records first, then 10 data bytes at a known offset.
	const std::u16string names[] = { u"past-end", u"offset-past-end", u"negative-size", u"negative-offset", u"overflow", u"min" };
	// Header, six fixed record parts and the name units at two bytes each: 24 + 144 + 124 = 292.
	// The offsets below are built from this sum, so a changed name needs its length changed here;
	// the ASSERT on the file size catches a mismatch.
	const int64 table = 24 + 6 * 24 + 2 * (8 + 15 + 13 + 15 + 8 + 3);
	std::string file = Header(6) + Record(names[0], 100, table + 4) + Record(names[1], 5, table + 1000) + Record(names[2], -5, table)
		+ Record(names[3], 4, -8) + Record(names[4], Max, Max - 2) + Record(names[5], Min, Min);
	ASSERT_EQ(int64(file.size()), table);
	file += "0123456789";

	TempFolder dir;
	dir.write("clamp.tva", file);
	FileArchive archive(dir.path("clamp.tva"));
	ASSERT_TRUE(archive.isOpened());

	struct Case
	{
		std::u16string name;
		int64 size;
		std::string bytes;
	};
	// The file has 302 bytes. The first entry starts at 296 and claims 100, so 6 remain. The
	// others start outside the file or have a negative size, and for "overflow" offset plus size
	// does not fit in int64. They still open, with size 0.
	const Case cases[] = {
		{ names[0], 6, "456789" },
		{ names[1], 0, "" },
		{ names[2], 0, "" },
		{ names[3], 0, "" },
		{ names[4], 0, "" },
		{ names[5], 0, "" },
	};
	for (const Case& c : cases)
	{
		ArchivedFileReader r = archive.load(String(c.name));
		EXPECT_TRUE(r.isOpened());
		EXPECT_EQ(r.size(), c.size) << Unicode::ToUTF8(c.name);
		// A canary after a small buffer: nothing may be written past the bytes the entry has.
		char buf[16];
		std::memset(buf, '#', sizeof buf);
		const int64 n = r.read(buf, 8);
		EXPECT_EQ(std::string(buf, std::size_t(n)), c.bytes.substr(0, 8));
		EXPECT_EQ(buf[8], '#');
		// A negative distance gives nothing, even in the first case, where six bytes already read
		// lie behind the position.
		EXPECT_EQ(r.lookahead(buf, -1, 4), 0);
	}
}

TEST(ArchivedFileReader, SkipStaysInsideTheEntry)
{
	TempFolder dir;
	Pack(dir, "a.tva", { { u"head", Bytes("HEAD") }, { u"e", Bytes("0123456789") } });
	FileArchive archive(dir.path("a.tva"));
	ArchivedFileReader r = archive.load(u"e");
	// The result is the new position in the entry, not the distance moved: 4, then 10 at the end,
	// then 7 after going back 3.
	EXPECT_EQ(r.skip(4), 4);
	EXPECT_EQ(r.skip(100), 10);
	EXPECT_EQ(r.skip(-3), 7);
	// Never before the entry's first byte, where another entry's bytes lie.
	EXPECT_EQ(r.skip(-100), 0);
	char buf[4];
	EXPECT_EQ(r.read(buf, 4), 4);
	EXPECT_EQ(std::string(buf, 4), "0123");
	// The position is 4 here, so adding the largest int64 directly would overflow; the result must
	// still stop at 10.
	EXPECT_EQ(r.skip(std::numeric_limits<int64>::max()), 10);
	EXPECT_EQ(r.skip(std::numeric_limits<int64>::min()), 0);

	// A closed reader from a missing name reads nothing.
	ArchivedFileReader closed = archive.load(u"none");
	EXPECT_FALSE(closed.isOpened());
	EXPECT_EQ(closed.read(buf, 4), 0);
	EXPECT_EQ(closed.skip(5), 0);
}

TEST(FileArchive, RandomlyDamagedArchivesNeverReadOutOfBounds)
{
	TempFolder dir;
	Pack(dir, "good.tva", { { u"a", Bytes("alpha") }, { u"bb", Bytes(std::string(300, 'b')) }, { u"ccc", Bytes("c") } });
	const std::string good = dir.read("good.tva");
	// A fixed seed gives the generator the same sequence of numbers in each run.
	std::mt19937 random(12345);
	for (int round = 0; round < 400; ++round)
	{
		std::string bytes = good;
		const int changes = 1 + int(random() % 8);
		// Most damage goes to the header and the table, where the sizes and offsets are.
		const std::size_t table = 24 + 3 * 24 + 2 * (1 + 2 + 3);
		for (int k = 0; k < changes; ++k)
			bytes[random() % (random() % 4 ? table : bytes.size())] = char(random());
		// About one round in four also cuts the file short, possibly down to nothing.
		if (random() % 4 == 0)
			bytes.resize(random() % bytes.size());
		dir.write("bad.tva", bytes);

		// Whether the archive opens is not checked, since some damage leaves a readable table.
		// Either way the readers must report a size between 0 and that of the file.
		FileArchive archive(dir.path("bad.tva"));
		for (const char16_t* name : { u"a", u"bb", u"ccc" })
		{
			ArchivedFileReader r = archive.load(name);
			ASSERT_GE(r.size(), 0);
			ASSERT_LE(r.size(), int64(bytes.size()));
			// The extra byte keeps the buffer from being empty when the size is 0.
			std::vector<char> buf(static_cast<std::size_t>(r.size()) + 1);
			ASSERT_LE(r.read(buf.data(), r.size()), r.size());
			ASSERT_LE(r.lookahead(buf.data(), 1, r.size()), r.size());
		}
	}
}

TEST(Tvapack, PacksFilesUnderTheirFileNames)
{
	TempFolder dir;
	dir.write("in/circle4.png", "PNG4");
	dir.write("in/box-shadow8.png", "SHADOW");
	const std::string tool = std::string(TOVEL_TEST_BIN_DIR) + "/../tools/tvapack";
	// Runs the tool and returns its exit status, or -1 if it could not be started or did not exit
	// normally. The arguments are taken by value because argv points into these strings, which
	// must live until the spawn; the list has to end with a null pointer.
	auto run = [&](std::vector<std::string> args) {
		args.insert(args.begin(), tool);
		std::vector<char*> argv;
		for (std::string& a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		pid_t pid;
		if (::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
			return -1;
		int status = 0;
		::waitpid(pid, &status, 0);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	};
	ASSERT_EQ(run({ dir.native("out.tva"), dir.native("in/circle4.png"), dir.native("in/box-shadow8.png") }), 0);

	FileArchive archive(dir.path("out.tva"));
	ASSERT_TRUE(archive.isOpened());
	ArchivedFileReader circle = archive.load(u"circle4.png");
	ArchivedFileReader shadow = archive.load(u"box-shadow8.png");
	EXPECT_EQ(ReadAll(circle), "PNG4");
	EXPECT_EQ(ReadAll(shadow), "SHADOW");

	// Two files of one name would hide one of them; a missing input is an error.
	dir.write("other/circle4.png", "X");
	// A result of -1 would pass here as well; the successful run above shows that the tool can be
	// started.
	EXPECT_NE(run({ dir.native("dup.tva"), dir.native("in/circle4.png"), dir.native("other/circle4.png") }), 0);
	EXPECT_NE(run({ dir.native("miss.tva"), dir.native("in/none.png") }), 0);
}
