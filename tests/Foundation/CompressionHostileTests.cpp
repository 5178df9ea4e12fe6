#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <Engine/Foundation/CCompression.hpp>
#include <Platform/Archive/Archive.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "support/ProcessSupport.hpp"
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
using tvl::test::Tree;
namespace archiver = tvl::platform::archiver;
using namespace std::chrono_literals;

namespace
{
	// An archive of these files, in a format and with layers of compression as libarchive writes them.
	std::string Written(int format, std::initializer_list<int> filters, const std::vector<std::pair<std::string, std::string>>& files)
	{
		std::string bytes;
		archive* a = archive_write_new();
		archive_write_set_format(a, format);
		for (const int filter : filters)
			archive_write_add_filter(a, filter);
		archive_write_set_bytes_in_last_block(a, 1);
		const auto write = [](archive*, void* out, const void* data, std::size_t size) {
			static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
			return la_ssize_t(size);
		};
		archive_write_open(a, &bytes, nullptr, +write, nullptr);
		for (const auto& [name, body] : files)
		{
			archive_entry* e = archive_entry_new();
			archive_entry_set_pathname(e, name.c_str());
			archive_entry_set_filetype(e, AE_IFREG);
			archive_entry_set_perm(e, 0644);
			archive_entry_set_size(e, la_int64_t(body.size()));
			archive_write_header(a, e);
			archive_write_data(a, body.data(), body.size());
			archive_entry_free(e);
		}
		archive_write_close(a);
		archive_write_free(a);
		return bytes;
	}

	// The bytes in layer after layer of compression: a raw stream each time.
	std::string Layered(std::string bytes, const std::vector<int>& filters)
	{
		for (const int filter : filters)
			bytes = Written(ARCHIVE_FORMAT_RAW, { filter }, { { "data", bytes } });
		return bytes;
	}

	void PutLittle(std::string& out, std::uint64_t value, int bytes)
	{
		for (int i = 0; i < bytes; ++i)
			out += char((value >> (8 * i)) & 0xFF);
	}

	// A 7z whose one folder claims this many files in it, with a header of a few dozen bytes.
	std::string SevenZipClaiming(std::uint64_t streams)
	{
		std::string count = "\xFF";
		PutLittle(count, streams, 8);
		const std::string packInfo = std::string("\x06\x00\x01\x09\x01\x00", 6);
		const std::string unpackInfo = std::string("\x07\x0B\x01\x00\x01\x00\x0C\x01\x00", 9);
		const std::string header = std::string("\x01\x04", 2) + packInfo + unpackInfo + std::string("\x08\x0D", 2) + count + std::string("\x00\x00\x00", 3);
		const std::string packed(1, '\0');
		std::string start;
		PutLittle(start, packed.size(), 8);
		PutLittle(start, header.size(), 8);
		PutLittle(start, crc32(0, reinterpret_cast<const Bytef*>(header.data()), uInt(header.size())), 4);
		std::string file("7z\xBC\xAF\x27\x1C\x00\x04", 8);
		PutLittle(file, crc32(0, reinterpret_cast<const Bytef*>(start.data()), uInt(start.size())), 4);
		return file + start + packed + header;
	}

	long ResidentKilobytes()
	{
		long pages = 0, resident = 0;
		if (FILE* statm = std::fopen("/proc/self/statm", "re"))
		{
			if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
				resident = 0;
			std::fclose(statm);
		}
		return resident * (::sysconf(_SC_PAGESIZE) / 1024);
	}

	// The most memory the call took above what this process held before it, in it or in a process it started.
	long GrowthKilobytes(long before)
	{
		rusage children{};
		::getrusage(RUSAGE_CHILDREN, &children);
		return std::max(children.ru_maxrss - before, ResidentKilobytes() - before);
	}
}

// Inputs of a few hundred bytes that libarchive, left to itself, reads for ever or with gigabytes: each ends in
// seconds, in bounded memory, with a line, whether listed, extracted or added to (which leaves it as it was).
TEST(CompressionHostile, HostileArchivesFailInSecondsAndBoundedMemory)
{
	const std::string tar = Written(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}, { { "a.txt", "A" } });
	const std::string layers = "cannot open the archive: it is wrapped in more than 4 layers of compression";
	const std::string unknown = "cannot open the archive: Unrecognized archive format";
	const std::string unknownKept = "cannot read the existing archive: Unrecognized archive format";
	const std::string memory = "reading it takes more than 256 MiB of memory";
	struct Case
	{
		const char* name;
		std::string bytes;
		// The line an extraction logs, a listing's beside its message 30 (none where it has only that), and
		// an update's; "*" stands for any text.
		std::string extracting, listing, updating;
	};
	const Case cases[] = {
		{ "deep.tar.gz", Layered(tar, std::vector<int>(200, ARCHIVE_FILTER_GZIP)), layers, layers, layers },
		{ "deep.txt.gz", Layered("text", std::vector<int>(200, ARCHIVE_FILTER_GZIP)), layers, layers, layers },
		{ "mixed.tar.gz", Layered(tar, { ARCHIVE_FILTER_ZSTD, ARCHIVE_FILTER_BZIP2, ARCHIVE_FILTER_XZ, ARCHIVE_FILTER_GZIP, ARCHIVE_FILTER_GZIP }), layers,
			layers, layers },
		{ "claims.7z", SevenZipClaiming(99999999), "the archive is damaged: " + memory, "cannot read the archive: " + memory,
			"cannot read the existing archive: " + memory },
		// Formats the engine does not name are not read at all.
		{ "other.xar", Written(ARCHIVE_FORMAT_XAR, {}, { { "a.txt", "A" } }), unknown, "", unknownKept },
		{ "other.cpio", Written(ARCHIVE_FORMAT_CPIO_POSIX, {}, { { "a.txt", "A" } }), unknown, "", unknownKept },
		{ "other.warc", Written(ARCHIVE_FORMAT_WARC, {}, { { "a.txt", "A" } }), unknown, "", unknownKept },
	};
	enum class Use
	{
		Update,
		Extract,
		List,
	};
	for (const Case& k : cases)
	{
		TempFolder dir;
		dir.write(k.name, k.bytes);
		dir.write("new.txt", "N");
		CCompression compression;
		ITovelCompression& c = compression;
		const std::string prefix = "アーカイブ " + dir.native(k.name) + ": ";
		for (const Use use : { Use::Update, Use::Extract, Use::List })
		{
			const std::string what = std::string(k.name) + (use == Use::List ? " listed" : use == Use::Extract ? " extracted" : " added to");
			LogCapture log;
			const long before = ResidentKilobytes();
			const auto start = std::chrono::steady_clock::now();
			if (use == Use::List)
			{
				EXPECT_TRUE(c.list(dir.path(k.name)).empty()) << what;
				EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 30 })) << what;
			}
			else if (use == Use::Extract)
			{
				EXPECT_FALSE(c.extract(dir.path(k.name), dir.path("out"), u"")) << what;
				EXPECT_TRUE(Tree(dir.native("out")).empty()) << what;
			}
			else
			{
				EXPECT_FALSE(c.compress(dir.path("new.txt"), dir.path(k.name))) << what;
				EXPECT_TRUE(dir.read(k.name) == k.bytes) << what;
				std::vector<std::string> left{ k.name, "new.txt" };
				std::sort(left.begin(), left.end());
				EXPECT_EQ(Tree(dir.native()), left) << what;
			}
			EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << what;
			EXPECT_LT(GrowthKilobytes(before), 300 * 1000) << what;
			const std::string& line = use == Use::List ? k.listing : use == Use::Extract ? k.extracting : k.updating;
			ASSERT_EQ(log.texts().size(), line.empty() ? 0u : 1u) << what << ": " << ::testing::PrintToString(log.texts());
			if (line.empty())
				continue;
			EXPECT_EQ(log.texts()[0].first, LogLevel::Fail) << what;
			if (line == "*")
				EXPECT_EQ(log.texts()[0].second.rfind(prefix, 0), 0u) << what << ": " << log.texts()[0].second;
			else
				EXPECT_EQ(log.texts()[0].second, prefix + line) << what;
		}
	}
}

// The reader is ended when it makes no progress for its stall time, and not while the archive keeps coming.
TEST(CompressionHostile, AReadThatMakesNoProgressIsEndedAndOneThatDoesIsNot)
{
	std::mt19937 random(5);
	std::string noise(400000, '\0');
	for (char& ch : noise)
		ch = char(random());
	const std::string tar = Written(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}, { { "noise.bin", noise } });
	archiver::Limits limits;
	limits.readerStall = 1000ms;
	archiver::SetLimitsForTesting(limits);
	struct Case
	{
		const char* what;
		std::size_t pieces; // the archive comes through a pipe in this many pieces, 50 ms apart
	};
	for (const Case& k : { Case{ "nothing comes", 0 }, Case{ "it comes slowly", 40 } })
	{
		TempFolder dir;
		ASSERT_EQ(::mkfifo(dir.native("a.tar").c_str(), 0600), 0);
		// Held open for writing, so that the reader waits for what comes.
		const int pipe = ::open(dir.native("a.tar").c_str(), O_RDWR | O_CLOEXEC);
		ASSERT_GE(pipe, 0);
		std::atomic<bool> done{ false };
		// The program the reader runs, and what it holds while it waits: nothing for the standard three, its
		// socket and the archive.
		std::string program;
		std::vector<std::string> held;
		std::thread writer([&] {
			if (!k.pieces)
			{
				pid_t reader = 0;
				EXPECT_TRUE(tvl::test::Within(10s, [&] { return (reader = tvl::test::ChildOfThisProcess()) != 0; }));
				std::this_thread::sleep_for(200ms);
				const auto link = [](const std::string& path) {
					char target[1024] = {};
					const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
					return n > 0 ? std::string(target, std::size_t(n)) : std::string();
				};
				const std::string proc = "/proc/" + std::to_string(reader);
				program = link(proc + "/exe");
				for (const std::string& fd : tvl::test::Listing(proc + "/fd"))
				{
					const std::string target = link(proc + "/fd/" + fd);
					held.push_back(fd + " " + (target == "/dev/null" ? "nothing" : target == dir.native("a.tar") ? "the archive"
						: target.rfind("socket:", 0) == 0 ? "a socket" : target));
				}
			}
			::fcntl(pipe, F_SETFL, O_NONBLOCK);
			for (std::size_t i = 0; i < k.pieces && !done; ++i)
			{
				std::size_t from = tar.size() * i / k.pieces;
				const std::size_t to = tar.size() * (i + 1) / k.pieces;
				while (from < to && !done)
				{
					const ssize_t n = ::write(pipe, tar.data() + from, to - from);
					if (n > 0)
						from += std::size_t(n);
					else
						std::this_thread::sleep_for(5ms);
				}
				std::this_thread::sleep_for(50ms);
			}
		});
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		const auto start = std::chrono::steady_clock::now();
		const bool extracted = c.extract(dir.path("a.tar"), dir.path("out"), u"");
		done = true;
		writer.join();
		::close(pipe);
		if (!k.pieces)
		{
			EXPECT_FALSE(extracted) << k.what;
			EXPECT_LT(std::chrono::steady_clock::now() - start, 20s) << k.what;
			EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
				{ LogLevel::Fail, "アーカイブ " + dir.native("a.tar") + ": cannot open the archive: reading it made no progress for 1 s" } }))
				<< k.what;
			EXPECT_EQ(held, (std::vector<std::string>{ "0 nothing", "1 nothing", "2 nothing", "3 the archive", "4 a socket" }));
			EXPECT_EQ(program, std::filesystem::absolute("engine/dll/archive/tovel_archive_reader").string());
		}
		else
		{
			EXPECT_TRUE(extracted) << k.what;
			EXPECT_TRUE(log.texts().empty()) << k.what << ": " << ::testing::PrintToString(log.texts());
			EXPECT_TRUE(dir.read("out/noise.bin") == noise) << k.what;
		}
	}
	archiver::SetLimitsForTesting(std::nullopt);
}

// The reader is a program of its own, started while this process's other threads may hold any lock (the time
// zone's, iconv's, the allocator's): it inherits none. Extractions started while other threads convert code-page
// text all finish.
TEST(CompressionHostile, ReadersStartedWhileAnotherThreadConvertsTextAllFinish)
{
	// Names that are not UTF-8, which are read as CP932 ("日本語0.txt" ...), and 7z's own.
	std::vector<std::pair<std::string, std::string>> japanese;
	for (char n = '0'; n <= '9'; ++n)
		japanese.emplace_back(std::string("\x93\xFA\x96\x7B\x8C\xEA") + n + ".txt", "J");
	struct Case
	{
		const char* name;
		std::string bytes;
		const char* file;
	};
	const Case cases[] = {
		{ "j.tar", Written(ARCHIVE_FORMAT_TAR_USTAR, {}, japanese), "日本語9.txt" },
		{ "j.zip", Written(ARCHIVE_FORMAT_ZIP, {}, japanese), "日本語9.txt" },
		{ "j.tar.xz", Written(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, { ARCHIVE_FILTER_XZ }, { { "a.txt", "A" } }), "a.txt" },
		{ "j.7z", Written(ARCHIVE_FORMAT_7ZIP, {}, { { "a.txt", "A" } }), "a.txt" },
	};
	TempFolder dir;
	for (const Case& k : cases)
		dir.write(k.name, k.bytes);
	// A few threads, so that the lock is held most of the time.
	std::atomic<bool> done{ false };
	std::atomic<long> conversions{ 0 };
	std::vector<std::thread> converters;
	for (int t = 0; t < 3; ++t)
	{
		converters.emplace_back([&] {
			while (!done)
			{
				const std::string narrow = Unicode::Narrow(u"日本語のテキスト");
				if (Unicode::Widen(narrow) == u"日本語のテキスト")
					++conversions;
			}
		});
	}
	CCompression compression;
	ITovelCompression& c = compression;
	const auto start = std::chrono::steady_clock::now();
	bool extracted = true;
	for (int i = 0; i < 400 && extracted; ++i)
	{
		const Case& k = cases[std::size_t(i) % std::size(cases)];
		LogCapture log;
		std::filesystem::remove_all(dir.native("out"));
		extracted = c.extract(dir.path(k.name), dir.path("out"), u"");
		EXPECT_TRUE(extracted) << k.name << " " << i << ": " << ::testing::PrintToString(log.texts());
		EXPECT_EQ(dir.read(std::string("out/") + k.file), k.file == std::string("a.txt") ? "A" : "J") << k.name << " " << i;
	}
	done = true;
	for (std::thread& converter : converters)
		converter.join();
	EXPECT_GT(conversions.load(), 0);
	EXPECT_LT(std::chrono::steady_clock::now() - start, 120s);
}

// Without its reader program, or with a program in its place that is no reader of this engine, no archive is
// read: each command that reads one fails with a line, and that the reader cannot be used is said once. An
// archive made anew needs no reader.
TEST(CompressionHostile, WithoutItsReaderNoArchiveIsRead)
{
	struct Case
	{
		const char* program;
		const char* why;
	};
	const Case cases[] = {
		{ "/nonexistent/tovel_archive_reader", "No such file or directory" },
		{ "/bin/true", "it is not this engine's reader: its reader ended unexpectedly (exit code 0)" },
	};
	const std::string once = "アーカイブの読み取りプログラム engine/dll/archive/tovel_archive_reader を使用できないため、アーカイブを読み取れません";
	TempFolder dir;
	const std::string tar = Written(ARCHIVE_FORMAT_TAR_PAX_RESTRICTED, {}, { { "a.txt", "A" } });
	dir.write("a.tar", tar);
	dir.write("new.txt", "N");
	CCompression compression;
	ITovelCompression& c = compression;
	int onceLines = 0;
	for (const Case& k : cases)
	{
		tvl::platform::OverrideLibrary(tvl::platform::ArchiveReaderName, k.program);
		const std::string line = "アーカイブ " + dir.native("a.tar") + ": archives cannot be read: the reader program " + k.program + " cannot be used (" + k.why + ")";
		for (const char* use : { "extract", "list", "update" })
		{
			LogCapture log;
			if (use == std::string("extract"))
			{
				EXPECT_FALSE(c.extract(dir.path("a.tar"), dir.path("out"), u"")) << k.program;
				EXPECT_FALSE(dir.exists("out/a.txt")) << k.program;
			}
			else if (use == std::string("list"))
			{
				EXPECT_TRUE(c.list(dir.path("a.tar")).empty()) << k.program;
			}
			else
			{
				EXPECT_FALSE(c.compress(dir.path("new.txt"), dir.path("a.tar"))) << k.program;
				EXPECT_TRUE(dir.read("a.tar") == tar) << k.program;
			}
			std::vector<std::string> texts;
			for (const auto& [level, text] : log.texts())
			{
				EXPECT_EQ(level, LogLevel::Fail) << k.program << " " << use;
				if (text == once)
					++onceLines;
				else
					texts.push_back(text);
			}
			EXPECT_EQ(texts, std::vector<std::string>{ line }) << k.program << " " << use;
		}
		EXPECT_TRUE(c.compress(dir.path("new.txt"), dir.path("made.zip"))) << k.program;
		std::filesystem::remove(dir.native("made.zip"));
	}
	tvl::platform::OverrideLibrary(tvl::platform::ArchiveReaderName, "");
	EXPECT_EQ(onceLines, 1);
}
