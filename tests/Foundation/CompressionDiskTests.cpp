/*
 * Checks what an extraction leaves on the disk when a write, close or sync fails, and which file
 * attributes survive when nothing does. The first two tests build a zip and a tar.gz with
 * libarchive, then extract them under a file size limit or an injected fault. They compare the
 * return value, the log and the output tree: a failed entry costs one log line and keeps its older
 * file, while its neighbours are still written. The archive must be complete before the limit or
 * fault is set, because this same process writes it.
 */
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <Engine/Foundation/CCompression.hpp>
#include "support/FaultyFiles.hpp"
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
using tvl::test::Tree;
namespace faulty = tvl::test::faulty;

namespace
{
	// Bytes that deflate cannot squeeze, so a cut-off or zero-filled tail cannot pass for them.
	std::string Noise(std::size_t size, unsigned seed)
	{
		// The fixed seed gives the same bytes on every run, so a failure can be repeated.
		std::mt19937 random(seed);
		std::string s(size, '\0');
		for (char& c : s)
			c = char(random());
		return s;
	}

	struct Member
	{
		std::string name;
		std::string bytes;
	};

	// A zip, or a tar compressed with gzip, of these files.
	void WriteArchive(const std::string& path, const std::vector<Member>& members, bool zip)
	{
		archive* a = archive_write_new();
		if (zip)
			archive_write_set_format_zip(a);
		else
		{
			archive_write_set_format_pax_restricted(a);
			archive_write_add_filter_gzip(a);
		}
		// A fatal assertion returns from this helper alone, and the calling test goes on unless it
		// checks for that.
		ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
		for (const Member& m : members)
		{
			archive_entry* e = archive_entry_new();
			archive_entry_set_pathname(e, m.name.c_str());
			archive_entry_set_filetype(e, AE_IFREG);
			archive_entry_set_perm(e, 0644);
			// The size is part of the entry's header, so it has to be set before the header is
			// written.
			archive_entry_set_size(e, la_int64_t(m.bytes.size()));
			EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
			EXPECT_EQ(archive_write_data(a, m.bytes.data(), m.bytes.size()), la_ssize_t(m.bytes.size()));
			archive_entry_free(e);
		}
		// Closing writes the end of the archive, such as the central directory of a zip; without
		// it the file is incomplete.
		archive_write_close(a);
		archive_write_free(a);
	}

	std::vector<std::pair<LogLevel, std::string>> Fails(const std::string& archive, std::initializer_list<std::string> lines)
	{
		std::vector<std::pair<LogLevel, std::string>> out;
		// Builds the whole expected log, so comparing it with the captured one also catches extra
		// lines and a wrong order.
		for (const std::string& line : lines)
			out.emplace_back(LogLevel::Fail, "アーカイブ " + archive + ": " + line);
		return out;
	}
}

TEST(CompressionDisk, AWriteThatFailsFailsTheExtractionAndTheOlderFileStays)
{
	// 4 MiB that stay about 4 MiB when compressed, eight times the 512 KiB limit set below.
	const std::string big = Noise(4 << 20, 1);
	for (const bool zip : { true, false })
	{
		for (const bool older : { true, false })
		{
			const std::string what = std::string(zip ? "zip" : "tar.gz") + (older ? " over an older file" : "");
			TempFolder dir;
			const std::string archive = dir.native(zip ? "a.zip" : "a.tar.gz");
			// The big entry sits between two small ones: small.txt shows that earlier work is
			// kept, after.txt that extraction goes on past the failure.
			WriteArchive(archive, { { "small.txt", "small" }, { "big.bin", big }, { "after.txt", "after" } }, zip);
			if (older)
				dir.write("out/big.bin", "older");
			CCompression compression;
			ITovelCompression& c = compression;
			LogCapture log;
			// Starts as true, so the check for failure below cannot pass on the initial value.
			bool extracted = true;
			{
				// A disk with 512 KiB left.
				tvl::test::FileSizeLimit full(512 * 1024);
				ASSERT_TRUE(full.active());
				// The limit lasts until the end of this block, so the second extraction further
				// down runs without it.
				extracted = c.extract(Unicode::FromUTF8(archive), dir.path("out"), u"");
			}
			EXPECT_FALSE(extracted) << what;
			EXPECT_EQ(log.texts(), Fails(archive, { "cannot write: big.bin (File too large)" })) << what;
			// No part file is left, and the entries around the one that failed are whole.
			EXPECT_EQ(Tree(dir.native("out")), older ? (std::vector<std::string>{ "after.txt", "big.bin", "small.txt" })
													  : (std::vector<std::string>{ "after.txt", "small.txt" }))
				<< what;
			EXPECT_EQ(dir.read("out/small.txt"), "small") << what;
			EXPECT_EQ(dir.read("out/after.txt"), "after") << what;
			if (older)
			{
				EXPECT_EQ(dir.read("out/big.bin"), "older") << what;
			}

			// With room on the disk the same archive extracts whole over it.
			log.clear();
			ASSERT_TRUE(c.extract(Unicode::FromUTF8(archive), dir.path("out"), u"")) << what;
			// Compared inside EXPECT_TRUE, as EXPECT_EQ would print megabytes of noise on a
			// mismatch.
			EXPECT_TRUE(dir.read("out/big.bin") == big) << what;
			EXPECT_TRUE(log.texts().empty()) << what;
		}
	}
}

TEST(CompressionDisk, ACloseOrSyncThatFailsLeavesTheOlderFile)
{
	struct Case
	{
		const char* what;
		// Sets the fault for the file name it is given.
		void (*fault)(const std::string&);
		bool older;
		bool extracts;
		// Null where the extraction is to succeed; the checks then expect no failed call and an
		// empty log.
		const char* line;
	};
	// A new name has nothing to lose and is not synced; an older file is replaced only once its
	// successor is on the disk.
	const Case cases[] = {
		{ "close fails", faulty::FailCloseOfWritten, false, false, "cannot write: big.bin (Input/output error)" },
		{ "close fails over an older file", faulty::FailCloseOfWritten, true, false, "cannot write: big.bin (Input/output error)" },
		{ "sync fails over an older file", faulty::FailSync, true, false, "cannot write: big.bin (Input/output error)" },
		{ "sync would fail, no older file", faulty::FailSync, false, true, nullptr },
	};
	for (const bool zip : { true, false })
	{
		for (const Case& k : cases)
		{
			const std::string what = std::string(zip ? "zip: " : "tar.gz: ") + k.what;
			TempFolder dir;
			const std::string archive = dir.native(zip ? "a.zip" : "a.tar.gz");
			WriteArchive(archive, { { "small.txt", "small" }, { "big.bin", "new bytes" } }, zip);
			if (k.older)
				dir.write("out/big.bin", "older");
			CCompression compression;
			ITovelCompression& c = compression;
			LogCapture log;
			faulty::Scope scope;
			// Set after the archive and the older file are written, so that it is the extraction
			// that meets the fault.
			k.fault("big.bin");
			EXPECT_EQ(c.extract(Unicode::FromUTF8(archive), dir.path("out"), u""), k.extracts) << what;
			// The count is read before the faults are cleared, and they are cleared before the
			// checks below open the files.
			const int failed = faulty::FailedCalls();
			faulty::Clear();
			if (k.line)
			{
				// Exactly one failed call ties the log line to the injected fault, and shows that
				// it was really reached.
				EXPECT_EQ(failed, 1) << what;
				EXPECT_EQ(log.texts(), Fails(archive, { k.line })) << what;
				EXPECT_EQ(Tree(dir.native("out")), k.older ? (std::vector<std::string>{ "big.bin", "small.txt" })
														   : (std::vector<std::string>{ "small.txt" }))
					<< what;
				if (k.older)
				{
					EXPECT_EQ(dir.read("out/big.bin"), "older") << what;
				}
			}
			else
			{
				// Zero failed calls is the proof that a new name was not synced: the fault was set
				// and nothing ran into it.
				EXPECT_EQ(failed, 0) << what;
				EXPECT_TRUE(log.texts().empty()) << what;
				EXPECT_EQ(dir.read("out/big.bin"), "new bytes") << what;
			}
			EXPECT_EQ(dir.read("out/small.txt"), "small") << what;
		}
	}
}

TEST(CompressionDisk, EntriesKeepTheirModesTimesAndHoles)
{
	TempFolder dir;
	// A folder its owner may not write, holding a file; a program; a file that is one hole ending in a byte
	// and one that is all hole (tar records their data as sparse).
	dir.write("src/ro/inside.txt", "in");
	dir.write("src/run.sh", "#!/bin/sh\n");
	// hole.bin becomes 3 MiB of hole plus one byte, and -S makes tar store holes as such. The
	// modes and times are set last, after the contents. The folder ro is named before its file, so
	// its entry, without write permission, comes ahead of the file that must go into it.
	ASSERT_EQ(std::system(("cd '" + dir.native("src") + "' && truncate -s 3M hole.bin && printf x >> hole.bin"
							  " && truncate -s 2M empty.bin && chmod 755 run.sh && chmod 555 ro"
							  " && touch -d @1000000000 run.sh ro && tar -S -cf ../k.tar ro ro/inside.txt run.sh hole.bin empty.bin")
							 .c_str()),
		0);
	// Gives the owner write permission back, without which an owner who is not root could not
	// delete the file inside.
	std::filesystem::permissions(dir.native("src/ro"), std::filesystem::perms::owner_all);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	ASSERT_TRUE(c.extract(dir.path("k.tar"), dir.path("out"), u""));
	EXPECT_TRUE(log.texts().empty());
	struct stat st{};
	ASSERT_EQ(::stat(dir.native("out/run.sh").c_str(), &st), 0);
	// Tests the owner's execute bit alone, which leaves the group and other bits free to differ.
	EXPECT_EQ(st.st_mode & 0100, 0100u);
	EXPECT_EQ(st.st_mtime, 1000000000);
	ASSERT_EQ(::stat(dir.native("out/ro").c_str(), &st), 0);
	// 0555 masked with 0700 is 0500: the owner may read and enter the folder but not write to it.
	EXPECT_EQ(st.st_mode & 0700, 0500u);
	// Creating inside.txt changes the folder's own time, so this holds only if the time is applied
	// after the contents.
	EXPECT_EQ(st.st_mtime, 1000000000);
	EXPECT_EQ(dir.read("out/ro/inside.txt"), "in");
	EXPECT_TRUE(dir.read("out/hole.bin") == std::string(3 << 20, '\0') + "x");
	// No data follows this hole, so writing the stored data alone would leave the file short of
	// its 2 MiB; the length has to be set as well.
	EXPECT_TRUE(dir.read("out/empty.bin") == std::string(2 << 20, '\0'));
	// The extracted folder is as locked as its source was, and is opened up for the same reason.
	std::filesystem::permissions(dir.native("out/ro"), std::filesystem::perms::owner_all);
}
