/*
 * Makes chosen memory allocations fail and checks that the file and archive classes then report a
 * failure instead of throwing. The first two tests cover the fault tool itself; the later ones
 * mostly describe an operation as an AllocationSweep, with a function that runs it and tells
 * whether its result was right, and the file's name. Some sweeps add an after step that inspects
 * the disk and restores it for the next run. The tests' own allocations must not be hit, so checks
 * made while faults may be armed run under failing::Pause.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>
#include <vector>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/CCompression.hpp>
#include <Engine/Foundation/FileReplacement.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/INIReader.hpp>
#include <Engine/Foundation/TextReader.hpp>
#include <Engine/Foundation/TextWriter.hpp>
#include "FileTestSupport.hpp"
#include "support/AllocationSweep.hpp"

using namespace tvl;
using tvl::test::AllocationSweep;
using tvl::test::PausedLogCapture;
using tvl::test::TempFolder;
namespace failing = tvl::test::failing;

namespace
{
	bool NewFails(std::size_t size)
	{
		try
		{
			delete[] new char[size];
			return false;
		}
		catch (const std::bad_alloc&)
		{
			return true;
		}
	}

	bool MallocFails(std::size_t size)
	{
		// free accepts a null pointer, so a failed allocation needs no branch of its own.
		void* p = std::malloc(size);
		std::free(p);
		return p == nullptr;
	}
}

// What an armed fault does is noted and only looked at once it is cleared: an assertion's message needs memory.
TEST(FailingAllocations, FailWhatTheyAreToldTo)
{
	failing::Scope scope;
	failing::FailOnly(2);
	// The elements of a braced list are evaluated from left to right, so the array keeps the order
	// of the allocations: the second alone fails.
	const bool only[3] = { MallocFails(8), MallocFails(8), MallocFails(8) };
	const std::uint64_t onlyCounted = failing::Allocations(), onlyFailed = failing::Failed();

	// Setting a new rule starts the count again: the first allocation after it passes, the second
	// and the third fail.
	failing::FailFrom(2);
	const bool from[3] = { MallocFails(8), MallocFails(8), NewFails(8) };
	bool paused;
	{
		failing::Pause pause;
		paused = NewFails(8);
	}
	const std::uint64_t fromCounted = failing::Allocations();

	failing::FailLargerThan(1000);
	// The limit itself still passes: 1000 bytes succeed and 1001 fail.
	const bool larger[3] = { NewFails(1000), NewFails(1001), MallocFails(1 << 20) };

	// A seed gives the same failures each time, and about the chance asked for.
	auto pattern = [](std::uint64_t seed) {
		// Made before the faults are armed, since 400 characters need an allocation themselves.
		std::string fails(400, '0');
		failing::FailRandomly(0.25, seed);
		for (char& c : fails)
			c = MallocFails(8) ? '1' : '0';
		failing::Clear();
		return fails;
	};
	const std::string first = pattern(7), again = pattern(7), other = pattern(8);
	failing::Clear();

	EXPECT_EQ(std::vector<bool>(only, only + 3), (std::vector<bool>{ false, true, false }));
	EXPECT_EQ(onlyCounted, 3u);
	EXPECT_EQ(onlyFailed, 1u);
	EXPECT_EQ(std::vector<bool>(from, from + 3), (std::vector<bool>{ false, true, true }));
	EXPECT_FALSE(paused) << "a pause neither counts nor fails";
	EXPECT_GE(fromCounted, 3u);
	EXPECT_EQ(std::vector<bool>(larger, larger + 3), (std::vector<bool>{ false, true, true }));
	EXPECT_EQ(again, first);
	EXPECT_NE(other, first);
	// 400 allocations at a chance of 0.25 give about 100 failures. The bounds lie more than four
	// standard deviations (about 8.7) away from that.
	const auto failed = std::count(first.begin(), first.end(), '1');
	EXPECT_GT(failed, 60);
	EXPECT_LT(failed, 140);
	EXPECT_FALSE(NewFails(1 << 20));
}

TEST(FailingAllocations, HoldForTheThreadThatSetThem)
{
	failing::Scope scope;
	failing::FailFrom(1);
	// Starts as true, so the check below passes only if the other thread has run and its
	// allocation succeeded.
	bool otherFailed = true;
	{
		// Starting a std::thread allocates on this thread, where every allocation would otherwise
		// fail.
		failing::Pause pause;
		std::thread other([&] { otherFailed = MallocFails(8); });
		other.join();
	}
	const bool failed = MallocFails(8);
	failing::Clear();
	EXPECT_FALSE(otherFailed);
	EXPECT_TRUE(failed);
}

// Every file class fails as for an unreadable file when memory runs short: nothing comes out of the call, the
// failure is reported with the file's name, and a file that was being replaced keeps its older content.
TEST(AllocationFailures, FileClassesFailWithoutThrowing)
{
	TempFolder dir;
	// Holds a character that takes two UTF-16 units, both kinds of line end, and a last line
	// without one.
	const String text = u"a\U0001F600\n日本語\r\nlast";
	// The literal is split after the byte order mark, because the "a" would otherwise be read as
	// one more hex digit of \xBF.
	const std::string utf8 = "\xEF\xBB\xBF" "a\xF0\x9F\x98\x80\n日本語\r\nlast";
	dir.write("text.txt", utf8);
	dir.write("config.ini", "top=1\n[Window]\niWidth = 640\nbFull=true\n[Sound]\niVolume=80\n");
	dir.write("old.bin", "the older file");
	const String textPath = dir.path("text.txt"), iniPath = dir.path("config.ini"), outPath = dir.path("out/written.txt");
	const String oldPath = dir.path("old.bin");

	const auto read = [&](const std::string& name) {
		failing::Pause pause;
		return dir.read(name);
	};

	std::vector<AllocationSweep> sweeps;
	sweeps.push_back({ "TextReader", [&] {
		TextReader reader(textPath);
		std::vector<String> lines;
		String line;
		while (reader.readLine(line))
		{
			// Keeps the test's own copy of the line from being counted or failed as if it were the
			// reader's.
			failing::Pause pause;
			lines.push_back(line);
		}
		failing::Pause pause;
		// A read that fails ends the loop just as the end of the file does, so the error is asked
		// for before the lines are compared.
		return !reader.hasReadError() && lines == std::vector<String>{ u"a\U0001F600", u"日本語", u"last" };
	}, "text.txt" });
	for (TextEncoding encoding : { TextEncoding::UTF8, TextEncoding::UTF16LE, TextEncoding::ANSI })
	{
		// The encoding is captured by value, as the sweep runs after this loop is over.
		sweeps.push_back({ "TextWriter in encoding " + std::to_string(int(encoding)), [&, encoding] {
			{
				// The block ends the writer's life, so the file is closed before it is read back.
				TextWriter writer(outPath, OpenMode::Trunc, encoding);
				writer.writeln(text);
				writer.write(u"end");
			}
			TextReader check;
			String line;
			failing::Pause pause;
			check.open(outPath);
			std::vector<String> lines;
			while (check.readLine(line))
				lines.push_back(line);
			// The ANSI file cannot hold the character, and its two units become a single question
			// mark.
			const String first = encoding == TextEncoding::ANSI ? String(u"a?") : String(u"a\U0001F600");
			return lines == std::vector<String>{ first, u"日本語", u"last", u"end" };
		}, "written.txt" });
	}
	sweeps.push_back({ "INIReader", [&] {
		INIReader ini;
		const bool opened = ini.open(iniPath);
		failing::Pause pause;
		return opened && ini.getValue(u"Window.iWidth") == String(u"640") && ini.getValue(u"top") == String(u"1");
	}, "config.ini" });
	sweeps.push_back({ "BinaryReader", [&] {
		BinaryReader reader(textPath);
		const MemoryReader whole = reader.loadToMemory();
		failing::Pause pause;
		return whole.isOpened() && std::string(reinterpret_cast<const char*>(whole.data()), std::size_t(whole.size())) == utf8;
	}, "text.txt" });
	AllocationSweep replace{ "FileReplacement", [&] {
		detail::FileReplacement file(oldPath);
		// The new content is 14 bytes long. commit is reached only when all of them were written;
		// otherwise the older file has to stay.
		return file.isOpen() && file.writer().write("the newer file", 14) == 14 && file.commit();
	}, "old.bin" };
	replace.after = [&](const std::string& run) {
		const std::string now = read("old.bin");
		// Either file is right as long as it is whole, since the run may have succeeded or failed.
		EXPECT_TRUE(now == "the older file" || now == "the newer file") << run << ": " << now;
		for (const std::string& entry : tvl::test::Tree(dir.native()))
			EXPECT_EQ(entry.find(".part"), std::string::npos) << run << ": " << entry << " is left";
		// Each run has to start from the older content, or a replacement that did nothing would
		// look like one that worked.
		dir.write("old.bin", "the older file");
	};
	sweeps.push_back(replace);

	for (const AllocationSweep& sweep : sweeps)
		sweep.run();
}

TEST(AllocationFailures, LongTextIsWrittenInPieces)
{
	// Far more text than one allocation may hold: converted whole, it could not be written at all.
	String text;
	// Each line is 5 UTF-16 units, so the text takes 4,000,000 bytes, and as UTF-8 still 7 bytes a
	// line or 2,800,000. The limit set below is 1,048,576.
	for (int i = 0; i < 400000; ++i)
		text += u"ab\U0001F600\n";
	TempFolder dir;
	for (TextEncoding encoding : { TextEncoding::UTF8, TextEncoding::UTF16BE, TextEncoding::ANSI })
	{
		{
			// The text is built and the file opened before the limit applies. The scope is
			// declared after the writer and so ends first, which lets the writer close without the
			// limit.
			TextWriter writer(dir.path("long.txt"), OpenMode::Trunc, encoding);
			failing::Scope scope;
			failing::FailLargerThan(1 << 20);
			writer.write(text);
		}
		std::vector<String> lines;
		TextReader reader(dir.path("long.txt"));
		String line;
		while (reader.readLine(line))
			lines.push_back(line);
		ASSERT_EQ(lines.size(), 400000u) << int(encoding);
		EXPECT_EQ(lines.front(), encoding == TextEncoding::ANSI ? String(u"ab?") : String(u"ab\U0001F600")) << int(encoding);
		EXPECT_EQ(lines.back(), lines.front()) << int(encoding) << ": no pair is cut between two pieces";
	}
}

// Archives are packed, unpacked and listed through libarchive, which ends the process when some of its own
// allocations fail: only the engine's allocations fail in the sweep, and with memory all but gone the
// commands fail with a line naming the archive before libarchive is asked at all. Folders are walked (packed,
// or their size summed) without the standard library's directory iterators, which end the process when an
// allocation fails.
TEST(AllocationFailures, ArchiveCommandsFailWithoutThrowing)
{
	TempFolder dir;
	dir.write("sources/a.txt", "first file");
	dir.write("sources/b.txt", std::string(70000, 'b'));
	CCompression compression;
	ITovelCompression& c = compression;
	const String pack = dir.path("pack.zip"), kept = dir.path("kept.zip"), out = dir.path("out"), in = dir.path("sources");
	const String none;
	ASSERT_TRUE(c.compress(in, pack));
	// This archive starts with a single entry, so that the sweep packs into one that already
	// exists.
	ASSERT_TRUE(c.compress(dir.path("sources/a.txt"), kept));
	const std::string older = dir.read("kept.zip");
	// Taken before the sweeps: the same list afterwards shows that no extra file was left and none
	// was lost.
	const std::vector<std::string> files = tvl::test::Tree(dir.native());
	const std::vector<std::string> extracted = { "sources", "sources/a.txt", "sources/b.txt" };

	std::vector<AllocationSweep> sweeps;
	sweeps.push_back({ "compress", [&] { return c.compress(in, kept); }, "kept.zip" });
	sweeps.back().after = [&](const std::string& run) {
		failing::Pause pause;
		const std::string now = dir.read("kept.zip");
		// The folder alone packs to 3 entries, as the list sweep below expects. Here the whole
		// result has 4, because the older entry is kept beside them.
		EXPECT_TRUE(now == older || c.list(kept).size() == 4) << run << ": neither the older archive nor the whole new one";
		EXPECT_EQ(tvl::test::Tree(dir.native()), files) << run << ": a file is left beside the archives";
		dir.write("kept.zip", older);
	};
	sweeps.push_back({ "extract", [&] {
		const bool ok = c.extract(pack, out, none);
		failing::Pause pause;
		return ok && dir.read("out/sources/b.txt").size() == 70000;
	}, "pack.zip" });
	sweeps.back().after = [&](const std::string& run) {
		failing::Pause pause;
		// A failed extraction may leave some of these entries missing, but nothing under another
		// name.
		for (const std::string& entry : tvl::test::Tree(dir.native("out")))
			EXPECT_TRUE(std::count(extracted.begin(), extracted.end(), entry)) << run << ": " << entry << " is left";
		if (dir.exists("out/sources/b.txt"))
		{
			// A file that is there must be complete; one cut short would pass for a good one.
			EXPECT_EQ(dir.read("out/sources/b.txt").size(), 70000u) << run << ": a file cut short";
		}
		std::filesystem::remove_all(dir.native("out"));
	};
	sweeps.push_back({ "list", [&] { return c.list(pack).size() == 3; }, "pack.zip" });
	// 10 bytes in a.txt and 70000 in b.txt.
	sweeps.push_back({ "DirectorySize", [&] { return FileSystem::DirectorySize(in) == 70010; }, "sources" });
	for (AllocationSweep& sweep : sweeps)
	{
		sweep.newOnly = true;
		sweep.randomRuns = 10;
		sweep.run();
	}

	PausedLogCapture log;
	// These start as the opposite of what is expected, so the checks depend on the calls having
	// set them.
	bool packed = true, unpacked = true;
	std::size_t listed = 1;
	{
		failing::Scope scope;
		// 65,536 bytes: small allocations still succeed, larger ones fail.
		failing::FailLargerThan(std::uint64_t(1) << 16);
		packed = c.compress(in, kept);
		unpacked = c.extract(pack, out, none);
		listed = c.list(pack).size();
	}
	EXPECT_FALSE(packed);
	EXPECT_FALSE(unpacked);
	EXPECT_EQ(listed, 0u);
	EXPECT_EQ(dir.read("kept.zip"), older);
	// Packing works on the first archive; extracting and listing work on the second.
	for (const char* name : { "kept.zip", "pack.zip" })
		EXPECT_TRUE(log.sawAnyContaining(name)) << name;
}
