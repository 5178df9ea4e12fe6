/*
 * Drives CCompression through its ITovelCompression interface: packing, listing, extracting and
 * whole command lines, in scratch folders. A test builds its input with the engine itself, with
 * libarchive's writer through the helpers here, or by running tar, ar, gzip and truncate in a
 * shell, so those tools must be on the machine. It then checks three things together: the returned
 * flag, the file tree left on disk, and the captured log. LogCapture objects are created or
 * cleared just before the call being judged, because many checks compare the whole captured list
 * and an earlier line would break them.
 */
#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <Engine/Foundation/CCompression.hpp>
#include <Platform/File/Path.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
using tvl::test::Tree;

namespace
{
	// The names are UTF-8 here and converted for the comparison. It serves where the order of a
	// listing, or further entries in it, should not matter.
	bool Contains(const std::vector<String>& names, const std::string& name)
	{
		return std::find(names.begin(), names.end(), Unicode::FromUTF8(name)) != names.end();
	}

	// One entry for WriteHostile to write. Both pointers are borrowed: a caller that builds a name
	// in a std::string must keep that string alive until the archive is written.
	struct HostileEntry
	{
		const char* name;
		mode_t type = AE_IFREG;
		const char* link = nullptr; // a symlink's text or a hard link's target
	};
	HostileEntry Folder(const char* name) { return { name, AE_IFDIR }; }
	HostileEntry Symlink(const char* name, const char* text) { return { name, AE_IFLNK, text }; }
	// A hard link has the type of a plain file. WriteHostile tells the two apart by link being
	// set, so a null target here would write an ordinary file.
	HostileEntry HardLink(const char* name, const char* target) { return { name, AE_IFREG, target }; }

	// Built with the archive library itself, the way an attacker would; names are bytes as given.
	void WriteHostile(const std::string& path, const std::vector<HostileEntry>& entries, bool tar = false)
	{
		archive* a = archive_write_new();
		if (tar)
			archive_write_set_format_ustar(a);
		else
			archive_write_set_format_zip(a);
		// ASSERT_EQ returns from this helper only, and needs it to return void; the calling test
		// goes on after a failure here.
		ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
		for (const HostileEntry& h : entries)
		{
			archive_entry* e = archive_entry_new();
			archive_entry_set_pathname(e, h.name);
			archive_entry_set_perm(e, 0644);
			archive_entry_set_filetype(e, h.type);
			// Symlinks are tested first because they too have link set. The size of 4 is the
			// length of the "evil" body written below; links get no size and no body.
			if (h.type == AE_IFLNK)
				archive_entry_set_symlink(e, h.link);
			else if (h.link)
				archive_entry_set_hardlink(e, h.link);
			else if (h.type == AE_IFREG)
				archive_entry_set_size(e, 4);
			// libarchive's status codes grow more negative with severity, so this accepts OK and
			// warnings and reports refused or fatal headers. Names that are not valid text must be
			// able to pass with a warning.
			EXPECT_GE(archive_write_header(a, e), ARCHIVE_WARN) << h.name;
			if (h.type == AE_IFREG && !h.link)
				archive_write_data(a, "evil", 4);
			archive_entry_free(e);
		}
		archive_write_close(a);
		archive_write_free(a);
	}

	// The initializer_list parameter lets tests write entries as nested braces, with type and link
	// taking their defaults.
	void WriteHostileZip(const std::string& path, std::initializer_list<HostileEntry> entries)
	{
		WriteHostile(path, entries);
	}

	// One file compressed on its own, the way gzip, bzip2 or xz write it.
	void WriteCompressed(const std::string& path, const std::string& bytes, int filter)
	{
		archive* a = archive_write_new();
		// The raw format adds no container, so the result is the bare stream of the filter. The
		// entry's name "data" is needed to write a header but is not stored by the format.
		archive_write_set_format_raw(a);
		ASSERT_EQ(archive_write_add_filter(a, filter), ARCHIVE_OK);
		ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
		archive_entry* e = archive_entry_new();
		archive_entry_set_pathname(e, "data");
		archive_entry_set_filetype(e, AE_IFREG);
		archive_entry_set_perm(e, 0644);
		archive_entry_set_size(e, la_int64_t(bytes.size()));
		EXPECT_EQ(archive_write_header(a, e), ARCHIVE_OK);
		// With no bytes only the header call is made; closing the archive still lets the filter
		// finish its stream, which gives a compressed file that holds nothing.
		if (!bytes.empty())
		{
			EXPECT_EQ(archive_write_data(a, bytes.data(), bytes.size()), la_ssize_t(bytes.size()));
		}
		archive_entry_free(e);
		archive_write_close(a);
		archive_write_free(a);
	}

	// Returns the compressed bytes themselves, so that they can be compressed again: a case for
	// notes.txt.gz.xz passes the gzip bytes of "hello\n" to WriteCompressed with the xz filter.
	std::string Compressed(const std::string& bytes, int filter)
	{
		TempFolder dir;
		WriteCompressed(dir.native("data"), bytes, filter);
		return dir.read("data");
	}

	// Every link below the folder leads to a place inside it (or to nothing yet).
	void ExpectLinksStayInside(const std::string& folder)
	{
		// The root is resolved as well, since the links are compared in resolved form: a symlink
		// in the path to the temporary folder would otherwise make each target look outside.
		const std::filesystem::path root = std::filesystem::canonical(folder);
		// By default this iterator does not enter folders through symlinks, so a link such as "l"
		// to "." cannot make it loop.
		for (const auto& e : std::filesystem::recursive_directory_iterator(root))
		{
			if (!e.is_symlink())
				continue;
			std::error_code ec;
			// The weak form accepts a path whose last parts do not exist, where canonical would
			// fail with an error.
			const std::filesystem::path to = std::filesystem::weakly_canonical(e.path(), ec);
			ASSERT_FALSE(ec) << e.path();
			const std::string relative = to.lexically_relative(root).generic_string();
			// A link to the root itself gives "." and passes. ".." and anything starting with
			// "../" fail, while a name such as "..x" is inside; rfind with position 0 looks at the
			// start of the text only.
			EXPECT_TRUE(!relative.empty() && relative != ".." && relative.rfind("../", 0) != 0) << e.path() << " -> " << to;
		}
	}
}

TEST(Compression, ZipAnd7zRoundTripJapaneseNamesWithSpaces)
{
	for (const char* extension : { "zip", "7z" })
	{
		TempFolder dir;
		dir.write("元 データ/日本語 ファイル.txt", "こんにちは");
		// The length is given because the data starts with a zero byte, at which a plain C string
		// would end.
		dir.write("元 データ/sub dir/b.bin", std::string("\0\1\2", 3));
		CCompression compression;
		ITovelCompression& c = compression;
		// The extension alone selects the format to write. Nothing here makes the folder 出力, so
		// compress has to create it.
		const String archive = dir.path(std::string("出力/アーカイブ.") + extension);

		// One folder name with spaces needs no quotes.
		ASSERT_TRUE(c.compress(dir.path("元 データ"), archive)) << extension;
		// Entries are named from the packed folder on, so its own name is the first part. Contains
		// is used since folder entries and the order are not the point here.
		const std::vector<String> names = c.list(archive);
		EXPECT_TRUE(Contains(names, "元 データ/日本語 ファイル.txt")) << extension;
		EXPECT_TRUE(Contains(names, "元 データ/sub dir/b.bin")) << extension;

		ASSERT_TRUE(c.extract(archive, dir.path("展開"), u"")) << extension;
		EXPECT_EQ(dir.read("展開/元 データ/日本語 ファイル.txt"), "こんにちは") << extension;
		EXPECT_EQ(dir.read("展開/元 データ/sub dir/b.bin"), std::string("\0\1\2", 3)) << extension;
	}
}

TEST(Compression, NameListsQuotesWildcardsAndUpdates)
{
	TempFolder dir;
	dir.write("a b.txt", "1");
	dir.write("c.txt", "2");
	dir.write("d.log", "3");
	CCompression compression;
	ITovelCompression& c = compression;
	const String archive = dir.path("x.zip");

	// The list is split at spaces outside quotes: the quoted path with a space is one name, the
	// unquoted one after it another.
	ASSERT_TRUE(c.compress(u"\"" + dir.path("a b.txt") + u"\" " + dir.path("c.txt"), archive));
	EXPECT_EQ(c.list(archive), (std::vector<String>{ u"a b.txt", u"c.txt" }));

	// Adding to an existing archive keeps its entries and replaces the ones packed again.
	dir.write("c.txt", "changed");
	ASSERT_TRUE(c.compress(dir.path("*.log") + u" " + dir.path("c.txt"), archive));
	// The old c.txt is dropped, the rest is kept in place, and the new entries follow in the order
	// given: a b.txt, then d.log, then c.txt, which thereby moves from second to last.
	EXPECT_EQ(c.list(archive), (std::vector<String>{ u"a b.txt", u"d.log", u"c.txt" }));

	// A filter selects by file name; an empty output folder is the archive's folder.
	ASSERT_TRUE(c.extract(archive, dir.path("out"), u"*.txt"));
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "a b.txt", "c.txt" }));
	EXPECT_EQ(dir.read("out/c.txt"), "changed");
	// Removed first, so that finding d.log again proves the extraction wrote it beside the
	// archive.
	std::filesystem::remove(dir.native("d.log"));
	ASSERT_TRUE(c.extract(archive, u"", u"d.log"));
	EXPECT_EQ(dir.read("d.log"), "3");

	// A missing name packs nothing and leaves the archive as it was.
	EXPECT_FALSE(c.compress(dir.path("missing.txt"), archive));
	EXPECT_EQ(c.list(archive).size(), 3u);
}

namespace
{
	// Every field of each entry libarchive reads from the archive, and its data, one text per entry.
	std::vector<std::string> Described(const std::string& path)
	{
		std::vector<std::string> out;
		archive* a = archive_read_new();
		archive_read_support_format_all(a);
		archive_read_support_filter_all(a);
		// A failure to open becomes a single text rather than an assertion, so that the comparison
		// in the test fails and shows it.
		if (archive_read_open_filename(a, path.c_str(), 65536) != ARCHIVE_OK)
		{
			archive_read_free(a);
			return { "cannot open" };
		}
		archive_entry* e = nullptr;
		int status;
		// An entry read with a warning still counts. The loop leaves the last status behind, which
		// the check after it needs to tell a normal end from an error.
		while ((status = archive_read_next_header(a, &e)) == ARCHIVE_OK || status == ARCHIVE_WARN)
		{
			const auto text = [](const char* t) { return t ? std::string(t) : std::string("-"); };
			// An unset time prints "-", so that a time lost on the way differs from one stored as
			// zero.
			const auto time = [](bool set, long long seconds, long nanoseconds) {
				return set ? std::to_string(seconds) + "." + std::to_string(nanoseconds) : std::string("-");
			};
			std::string d = text(archive_entry_pathname(e)) + " type " + std::to_string(archive_entry_filetype(e)) + " perm "
				+ std::to_string(archive_entry_perm(e)) + " size " + (archive_entry_size_is_set(e) ? std::to_string(archive_entry_size(e)) : "-")
				+ " owner " + std::to_string(archive_entry_uid(e)) + ":" + std::to_string(archive_entry_gid(e)) + " " + text(archive_entry_uname(e))
				+ ":" + text(archive_entry_gname(e)) + " times " + time(archive_entry_mtime_is_set(e), archive_entry_mtime(e), archive_entry_mtime_nsec(e))
				+ " " + time(archive_entry_atime_is_set(e), archive_entry_atime(e), archive_entry_atime_nsec(e)) + " "
				+ time(archive_entry_ctime_is_set(e), archive_entry_ctime(e), archive_entry_ctime_nsec(e)) + " "
				+ time(archive_entry_birthtime_is_set(e), archive_entry_birthtime(e), archive_entry_birthtime_nsec(e)) + " links "
				+ text(archive_entry_symlink(e)) + " " + text(archive_entry_hardlink(e)) + " flags " + text(archive_entry_fflags_text(e));
			// The text is allocated by libarchive and belongs to the caller, hence the free. Null
			// means the entry has no list to print.
			if (char* acl = archive_entry_acl_to_text(e, nullptr, ARCHIVE_ENTRY_ACL_STYLE_EXTRA_ID | ARCHIVE_ENTRY_ACL_STYLE_SEPARATOR_COMMA))
			{
				d += " acl " + std::string(acl);
				std::free(acl);
			}
			const char* name = nullptr;
			const void* value = nullptr;
			std::size_t size = 0;
			// The reset must come before the first next call, which walks a cursor held in the
			// entry; the sparse loop below works the same way.
			for (archive_entry_xattr_reset(e); archive_entry_xattr_next(e, &name, &value, &size) == ARCHIVE_OK;)
				d += " xattr " + std::string(name) + "=" + std::string(static_cast<const char*>(value), size);
			la_int64_t offset = 0, length = 0;
			for (archive_entry_sparse_reset(e); archive_entry_sparse_next(e, &offset, &length) == ARCHIVE_OK;)
				d += " sparse " + std::to_string(offset) + "+" + std::to_string(length);
			std::string data;
			char buffer[65536];
			la_ssize_t n;
			// archive_read_data fills the holes of a sparse file with zeros, so the hash covers
			// the file's full content however it was stored.
			while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
				data.append(buffer, std::size_t(n));
			// A hash keeps failure messages short for data of megabytes. It is compared only with
			// hashes made in the same process, which is all std::hash promises to keep equal.
			d += " data " + std::to_string(std::hash<std::string>()(data)) + (n < 0 ? " damaged" : "");
			out.push_back(d);
		}
		if (status != ARCHIVE_EOF)
			out.push_back("read error");
		archive_read_free(a);
		return out;
	}

	using EntryWriter = std::function<void(archive*)>;

	// An archive of the entries given (a file's data as an entry writer writes it), by libarchive's own writer.
	void WriteEntries(const std::string& path, int format, const std::vector<std::pair<archive_entry*, std::string>>& entries)
	{
		// Takes over the entries: each is freed once written, so a list can be passed only once.
		archive* a = archive_write_new();
		archive_write_set_format(a, format);
		ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
		for (const auto& [e, data] : entries)
		{
			// A format's writer may refuse a kind of entry it cannot hold. Such an entry is passed
			// over with its data, and the archive simply has one fewer.
			if (archive_write_header(a, e) >= ARCHIVE_WARN && !data.empty())
				archive_write_data(a, data.data(), data.size());
			archive_entry_free(e);
		}
		archive_write_close(a);
		archive_write_free(a);
	}

	// The archive copied entry by entry, the libarchive entry as read given to the writer as it is.
	void CopyWhole(const std::string& from, const std::string& to, int format)
	{
		// Gives the yardstick for the test below: what survives a plain libarchive copy is what
		// the engine must keep. No decompression filter is enabled, so it reads uncompressed
		// archives.
		archive* r = archive_read_new();
		archive_read_support_format_all(r);
		ASSERT_EQ(archive_read_open_filename(r, from.c_str(), 65536), ARCHIVE_OK);
		archive* w = archive_write_new();
		archive_write_set_format(w, format);
		ASSERT_EQ(archive_write_open_filename(w, to.c_str()), ARCHIVE_OK);
		archive_entry* e = nullptr;
		int status;
		// The entry belongs to the reader, which reuses it for the next header; so, unlike in
		// WriteEntries, it is not freed here.
		while ((status = archive_read_next_header(r, &e)) == ARCHIVE_OK || status == ARCHIVE_WARN)
		{
			ASSERT_GE(archive_write_header(w, e), ARCHIVE_WARN) << archive_entry_pathname(e);
			char buffer[65536];
			la_ssize_t n;
			while ((n = archive_read_data(r, buffer, sizeof buffer)) > 0)
				archive_write_data(w, buffer, std::size_t(n));
		}
		archive_write_close(w);
		archive_write_free(w);
		archive_read_free(r);
	}
}

// Adding to an archive keeps each entry it held with every field the format keeps, as libarchive copies an entry.
TEST(Compression, AnArchiveAddedToKeepsEveryFieldOfItsEntries)
{
	// The fields get values that differ from one another, nanoseconds included, so that a dropped
	// or swapped owner, group or time shows in the description.
	const auto entry = [](const char* name, mode_t type, mode_t perm, la_int64_t size) {
		archive_entry* e = archive_entry_new();
		archive_entry_set_pathname(e, name);
		archive_entry_set_filetype(e, type);
		archive_entry_set_perm(e, perm);
		archive_entry_set_size(e, size);
		archive_entry_set_uid(e, 1001);
		archive_entry_set_gid(e, 1002);
		archive_entry_copy_uname(e, "alice");
		archive_entry_copy_gname(e, "staff");
		archive_entry_set_mtime(e, 1500000000, 123456789);
		archive_entry_set_atime(e, 1500000100, 5);
		archive_entry_set_ctime(e, 1500000200, 6);
		archive_entry_set_birthtime(e, 1400000000, 7);
		return e;
	};
	// 1 MiB of zeros, 4096 bytes of 'S' and 2 MiB of zeros, 3149824 bytes in all. Ending in a hole
	// checks that the size survives and not just the part with data.
	const std::string sparseData = std::string(1 << 20, '\0') + std::string(4096, 'S') + std::string(2 << 20, '\0');
	// A function rather than a list, because WriteEntries frees what it gets and each format needs
	// fresh entries.
	const auto entries = [&] {
		std::vector<std::pair<archive_entry*, std::string>> list;
		list.emplace_back(entry("dir/", AE_IFDIR, 0750, 0), "");
		// The mode includes the set-user-ID bit, which a copy limited to the nine rwx bits would
		// lose.
		archive_entry* file = entry("dir/file.txt", AE_IFREG, 04755, 5);
		archive_entry_xattr_add_entry(file, "user.note", "a\0b", 3);
		archive_entry_acl_add_entry(file, ARCHIVE_ENTRY_ACL_TYPE_ACCESS, ARCHIVE_ENTRY_ACL_READ, ARCHIVE_ENTRY_ACL_USER, 1003, "bob");
		// A POSIX access list that names a user also needs a mask entry, so the two are added
		// together.
		archive_entry_acl_add_entry(file, ARCHIVE_ENTRY_ACL_TYPE_ACCESS, ARCHIVE_ENTRY_ACL_READ, ARCHIVE_ENTRY_ACL_MASK, -1, nullptr);
		archive_entry_copy_fflags_text(file, "nodump");
		list.emplace_back(file, "hello");
		archive_entry* link = entry("dir/link", AE_IFLNK, 0777, 0);
		archive_entry_set_symlink(link, "file.txt");
		list.emplace_back(link, "");
		archive_entry* hard = entry("dir/hard", AE_IFREG, 0644, 0);
		archive_entry_set_hardlink(hard, "dir/file.txt");
		list.emplace_back(hard, "");
		archive_entry* sparse = entry("dir/sparse.bin", AE_IFREG, 0600, la_int64_t(sparseData.size()));
		// Declares the one region that holds data, at offset 1 MiB, matching the 'S' bytes in
		// sparseData; the rest is holes.
		archive_entry_sparse_add_entry(sparse, 1 << 20, 4096);
		list.emplace_back(sparse, sparseData);
		return list;
	};
	struct Case
	{
		const char* name;
		int format;
	};
	for (const Case& k : { Case{ "kept.tar", ARCHIVE_FORMAT_TAR_PAX_RESTRICTED }, Case{ "kept.zip", ARCHIVE_FORMAT_ZIP }, Case{ "kept.7z", ARCHIVE_FORMAT_7ZIP } })
	{
		TempFolder dir;
		WriteEntries(dir.native(k.name), k.format, entries());
		dir.write("new.txt", "N");
		// Copied before compress changes the archive. Comparing with a copy, and not with the
		// entries as made, leaves out fields that the format cannot store.
		CopyWhole(dir.native(k.name), dir.native("expected"), k.format);
		std::vector<std::string> expected = Described(dir.native("expected"));
		// Five entries were offered; four is the least accepted, as a format may refuse one.
		// Without this check an archive that lost its entries could still compare equal.
		ASSERT_GE(expected.size(), 4u) << k.name << ": " << ::testing::PrintToString(expected);

		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		ASSERT_TRUE(c.compress(dir.path("new.txt"), dir.path(k.name))) << k.name << ": " << ::testing::PrintToString(log.texts());
		// 7z puts entries without data after the others.
		std::vector<std::string> kept = Described(dir.native(k.name));
		// Each description starts with the path and a space, so this finds the added file and no
		// other name beginning with the same letters.
		const auto added = std::find_if(kept.begin(), kept.end(), [](const std::string& d) { return d.rfind("new.txt ", 0) == 0; });
		ASSERT_NE(added, kept.end()) << k.name << ": " << ::testing::PrintToString(kept);
		kept.erase(added);
		// Both lists are sorted because only the content of the entries is compared; the engine
		// may write them in another order than the copy.
		std::sort(kept.begin(), kept.end());
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(kept, expected) << k.name;
	}
}

TEST(Compression, EncryptedZipNeedsTheRightPassword)
{
	TempFolder dir;
	dir.write("secret.txt", "treasure");
	CCompression compression;
	ITovelCompression& c = compression;
	const String archive = dir.path("s.zip");
	// The password holds a space and a tilde, the first and last printable ASCII characters, 0x20
	// and 0x7E: the ends of the range the next test shows to be accepted.
	ASSERT_TRUE(c.compress(dir.path("secret.txt"), archive, String(u"pa ss~1")));
	EXPECT_EQ(dir.read("s.zip").find("treasure"), std::string::npos);
	// Needs no password: zip encryption covers the data of an entry, while its name stays
	// readable.
	EXPECT_EQ(c.list(archive), (std::vector<String>{ u"secret.txt" }));

	LogCapture log;
	EXPECT_FALSE(c.extract(archive, dir.path("none"), u""));
	EXPECT_FALSE(c.extract(archive, dir.path("wrong"), u"", String(u"other")));
	EXPECT_FALSE(dir.exists("none/secret.txt"));
	EXPECT_FALSE(dir.exists("wrong/secret.txt"));
	ASSERT_TRUE(c.extract(archive, dir.path("right"), u"", String(u"pa ss~1")));
	EXPECT_EQ(dir.read("right/secret.txt"), "treasure");
	// Failed and successful extractions alike must keep the password out of the log.
	for (const auto& [level, text] : log.texts())
		EXPECT_EQ(text.find("pa ss~1"), std::string::npos) << text;
}

TEST(Compression, PasswordsTheArchiverCannotTakeAreRefused)
{
	TempFolder dir;
	dir.write("f.txt", "x");
	CCompression compression;
	ITovelCompression& c = compression;
	// Among these are a double quote, which would end a quoted -p argument, a tab, characters
	// beyond ASCII, and 0x7F, one past the last one allowed.
	for (const char16_t* password : { u"", u"a\"b", u"a\tb", u"パス", u"\x7F" })
	{
		LogCapture log;
		EXPECT_FALSE(c.compress(dir.path("f.txt"), dir.path("p.zip"), String(password)));
		EXPECT_FALSE(c.extract(dir.path("p.zip"), dir.path("out"), u"", String(password)));
		// One message 29 for each of the two calls. p.zip never exists, so extract reporting 29 as
		// well shows that the password is checked before the archive is looked at.
		EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 29, 29 }));
	}
	EXPECT_FALSE(dir.exists("p.zip"));
	EXPECT_FALSE(dir.exists("out"));
}

TEST(Compression, HostileEntriesNeverLandOutsideTheFolder)
{
	TempFolder dir;
	// An absolute path, yet inside the temporary folder, so that a file written there would show
	// up in the tree checked below.
	const std::string absolute = dir.native("absolute.txt");
	WriteHostileZip(dir.native("h.zip"), {
		{ "../up.txt" },
		{ "ok/../../up2.txt" },
		{ absolute.c_str() },
		Symlink("out-link", "../"),
		Symlink("abs-link", "/tmp"),
		Symlink("inner-link", "ok/../good.txt"),
		{ "good.txt" },
	});
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.extract(dir.path("h.zip"), dir.path("box"), u""));
	// The tree is taken of the whole temporary folder, one level above box, where "../up.txt" and
	// "ok/../../up2.txt" would land. The result is false, but the good entries are still
	// extracted; inner-link stays because it leads to box/good.txt.
	EXPECT_EQ(Tree(dir.native()), (std::vector<std::string>{ "box", "box/good.txt", "box/inner-link", "h.zip" }));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "outside the output folder: ../up.txt"));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "outside the output folder: out-link"));

	// A link the archive made cannot carry a later entry out either.
	TempFolder second;
	std::filesystem::create_directories(second.native("target"));
	// From out/box the text "../target" leads to out/target, inside the output folder, so the link
	// itself is accepted and logs nothing. The file below it is refused because its folder is a
	// link.
	WriteHostileZip(second.native("l.zip"), { Symlink("box/l", "../target"), { "box/l/escaped.txt" } });
	log.clear();
	EXPECT_FALSE(c.extract(second.path("l.zip"), second.path("out"), u""));
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
		{ LogLevel::Fail, "アーカイブ " + second.native("l.zip") + ": skipped an entry whose folder is a link: box/l/escaped.txt" } }));
	EXPECT_FALSE(second.exists("target/escaped.txt"));
	EXPECT_FALSE(second.exists("out/target/escaped.txt"));
}

TEST(Compression, NamesThatAreNotUTF8AreReadAsCP932OrSkippedForEveryKindOfEntry)
{
	// "テスト" in CP932, and a lead byte before a byte that cannot follow it, which neither reading takes.
	const std::string sjis = "\x83\x65\x83\x58\x83\x67";
	const std::string bad = "\x81 k";
	// These strings are named variables because the entries below keep only pointers into them.
	const std::string folder = sjis + "/", inner = sjis + "/in.txt", file = "x" + sjis + ".txt", link = "l" + sjis, hard = "h" + sjis;
	const std::string badFolder = bad + "/", badInner = bad + "/in.txt", badFile = "x" + bad + ".txt", badLink = "l" + bad;
	for (const bool tar : { false, true })
	{
		TempFolder dir;
		// The first row has names or targets readable as CP932, the second the same kinds with the
		// unreadable bytes. "to" and "to2" have plain names, which singles out the conversion of
		// the link's target.
		std::vector<HostileEntry> entries = {
			Folder(folder.c_str()), { inner.c_str() }, { file.c_str() }, Symlink(link.c_str(), "good.txt"), Symlink("to", sjis.c_str()),
			Folder(badFolder.c_str()), { badInner.c_str() }, { badFile.c_str() }, Symlink(badLink.c_str(), "good.txt"), Symlink("to2", bad.c_str()),
			{ "good.txt" },
		};
		// Hard links are tried in the tar only. "h2" has a valid name, so its refusal must come
		// from its target.
		if (tar)
			entries.insert(entries.end(), { HardLink(hard.c_str(), file.c_str()), HardLink("h2", badFile.c_str()) });
		// The extension tells nothing about the format, so zip and tar both have to be recognised
		// by their content.
		WriteHostile(dir.native("n.a"), entries, tar);
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path("n.a"), dir.path("out"), u"")) << tar;

		std::vector<std::string> expected = { "good.txt", "lテスト", "to", "xテスト.txt", "テスト", "テスト/in.txt" };
		// The tree is in byte order, where h falls between "good.txt" and the name starting with
		// l, hence position 1.
		if (tar)
			expected.insert(expected.begin() + 1, "hテスト");
		EXPECT_EQ(Tree(dir.native("out")), expected) << tar;
		EXPECT_EQ(dir.read("out/xテスト.txt"), "evil") << tar;
		EXPECT_EQ(dir.read("out/テスト/in.txt"), "evil") << tar;
		// The link's text is converted along with the names; left as raw bytes it would no longer
		// lead to the folder テスト.
		EXPECT_EQ(std::filesystem::read_symlink(dir.native("out/to")), "テスト") << tar;
		EXPECT_EQ(std::filesystem::read_symlink(dir.native("out/lテスト")), "good.txt") << tar;
		if (tar)
		{
			EXPECT_TRUE(std::filesystem::equivalent(dir.native("out/hテスト"), dir.native("out/xテスト.txt")));
		}

		// The doubled backslash is meant: the log shows the unreadable byte as the four characters
		// \x81, not as the byte.
		for (const char* skipped : { "\\x81 k/", "\\x81 k/in.txt", "x\\x81 k.txt", "l\\x81 k" })
			EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, std::string("skipped an entry whose name is not valid UTF-8: ") + skipped)) << skipped;
		EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "skipped a link whose target is not valid UTF-8: to2"));
		if (tar)
		{
			EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "skipped a link whose target is not valid UTF-8: h2"));
		}
		// Four names and the symlink target make five lines; the tar adds the hard link h2 as the
		// sixth.
		EXPECT_EQ(log.texts().size(), tar ? 6u : 5u) << tar;

		// The listing reads the names the same way.
		const std::vector<String> names = c.list(dir.path("n.a"));
		for (const char* name : { "テスト", "テスト/in.txt", "xテスト.txt", "lテスト" })
			EXPECT_TRUE(Contains(names, name)) << name << " " << tar;
	}
}

// Devices and FIFOs are not made from an archive: the rest is extracted, and each one left out is named.
TEST(Compression, DevicesAndFifosAreLeftOutWithALineEach)
{
	TempFolder dir;
	WriteHostile(dir.native("d.tar"), { { "dev/tty", AE_IFCHR }, { "a.txt" }, { "dev/sda", AE_IFBLK }, { "pipe", AE_IFIFO } }, true);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	// Leaving out special files is a warning and not a failure, so the extraction still succeeds.
	// The tree below has no dev folder either, as nothing in it was extracted.
	EXPECT_TRUE(c.extract(dir.path("d.tar"), dir.path("out"), u""));
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "a.txt" }));
	const std::string prefix = "アーカイブ " + dir.native("d.tar") + ": left out ";
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
		{ LogLevel::Warning, prefix + "a character device: dev/tty" },
		{ LogLevel::Warning, prefix + "a block device: dev/sda" },
		{ LogLevel::Warning, prefix + "a FIFO: pipe" } }));
}

TEST(Compression, TarHardLinksInsideTheFolderExtractAsSecondNames)
{
	TempFolder dir;
	// A hard link's target is a path from the top of the output folder, not from the folder of the
	// link: sub/c.txt names "./a.txt" and shares out/a.txt. "here" leads to the output folder
	// itself, so a target through it is fine; "parent" is refused, which leaves through.txt with
	// no file to link to.
	WriteHostile(dir.native("h.tar"), {
		{ "a.txt" },
		HardLink("b.txt", "a.txt"),
		HardLink("sub/c.txt", "./a.txt"),
		Symlink("here", "."),
		HardLink("d.txt", "here/a.txt"),
		HardLink("up.txt", "../a.txt"),
		HardLink("abs.txt", "/etc/hostname"),
		Symlink("parent", ".."),
		HardLink("through.txt", "parent/x.txt"),
		HardLink("none.txt", "missing.txt"),
	}, true);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.extract(dir.path("h.tar"), dir.path("out"), u""));
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "a.txt", "b.txt", "d.txt", "here", "sub", "sub/c.txt" }));
	for (const char* name : { "b.txt", "sub/c.txt", "d.txt" })
	{
		EXPECT_EQ(dir.read(std::string("out/") + name), "evil") << name;
		// Equal content could also come from a copy; equivalent requires that both names are the
		// same file on disk.
		EXPECT_TRUE(std::filesystem::equivalent(dir.native("out/a.txt"), dir.native(std::string("out/") + name))) << name;
	}
	for (const char* name : { "up.txt", "abs.txt", "parent" })
		EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, std::string("skipped a link that points outside the output folder: ") + name)) << name;
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "skipped a link whose target was not extracted: through.txt"));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "skipped a link whose target was not extracted: none.txt"));
	// Three links that point outside and two without a target; the links that worked add no line.
	EXPECT_EQ(log.texts().size(), 5u);
}

TEST(Compression, ATarMadeFromInsideItsFolderExtractsAndListsAsItsContent)
{
	// "tar -C d -cf x.tar ." stores the folder itself as "./" and its content below it.
	for (const char* archive : { "dot.tar", "dot.tgz" })
	{
		TempFolder dir;
		dir.write("d/a.txt", "A");
		dir.write("d/sub/b.txt", "B");
		const std::string flags = std::string(archive) == "dot.tgz" ? "-czf" : "-cf";
		// The names are sorted so that the listing compared below has a fixed order.
		ASSERT_EQ(std::system(("tar --sort=name -C '" + dir.native("d") + "' " + flags + " '" + dir.native(archive) + "' .").c_str()), 0);
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		// The entry "./" is not listed, and the names lose their leading "./" and trailing slash,
		// which makes them usable as filters as they stand.
		EXPECT_EQ(c.list(dir.path(archive)), (std::vector<String>{ u"a.txt", u"sub", u"sub/b.txt" })) << archive;
		ASSERT_TRUE(c.extract(dir.path(archive), dir.path("out"), u"")) << archive;
		EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "a.txt", "sub", "sub/b.txt" })) << archive;
		EXPECT_EQ(dir.read("out/sub/b.txt"), "B") << archive;
		// A listed name selects that entry.
		ASSERT_TRUE(c.extract(dir.path(archive), dir.path("one"), u"sub/b.txt")) << archive;
		// The folder sub is created for the file, though the filter named the file alone.
		EXPECT_EQ(Tree(dir.native("one")), (std::vector<std::string>{ "sub", "sub/b.txt" })) << archive;
		EXPECT_TRUE(log.texts().empty()) << archive;
	}

	// Only a folder can stand for the output folder: a file of that name is refused.
	TempFolder dir;
	// "./sub/./" and "./sub/./c.txt" reduce to sub and sub/c.txt. The folder "./" is passed over
	// in silence, but the plain file "." would have to replace the output folder and is refused.
	WriteHostile(dir.native("f.tar"), { Folder("./"), Folder("./sub/./"), { "." }, { "./sub/./c.txt" } }, true);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.extract(dir.path("f.tar"), dir.path("out"), u""));
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "sub", "sub/c.txt" }));
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
		{ LogLevel::Fail, "アーカイブ " + dir.native("f.tar") + ": skipped an entry that names the output folder itself: ." } }));
	EXPECT_EQ(c.list(dir.path("f.tar")), (std::vector<String>{ u"sub", u"sub/c.txt" }));
}

TEST(Compression, LinksAreJudgedByWhereTheyLeadNotByTheirText)
{
	// Each text is harmless alone; through the links before it, every second one leads up a level.
	TempFolder dir;
	// m1 goes through l to the output folder and then up, so it is refused. With m1 missing,
	// "m1/.." comes back to the output folder, so m2 is kept; m3 then climbs through m2 and is
	// refused, and so on. rootlink ends up naming the missing m7, which is harmless.
	WriteHostile(dir.native("chain.tar"), {
		Symlink("l", "."),
		Symlink("m1", "l/.."), Symlink("m2", "m1/.."), Symlink("m3", "m2/.."), Symlink("m4", "m3/.."),
		Symlink("m5", "m4/.."), Symlink("m6", "m5/.."), Symlink("m7", "m6/.."),
		Symlink("rootlink", "m7"),
		// Harmless when written, led out by a link that came after it.
		Symlink("late", "later/.."), Symlink("later", "."),
		{ "l/through.txt" },
	}, true);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.extract(dir.path("chain.tar"), dir.path("out"), u""));
	ExpectLinksStayInside(dir.native("out"));
	// "late" was fine while "later" was missing, and has to be judged again once "later" exists.
	// No through.txt appears, since an entry below a link is refused even when the link stays
	// inside.
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "l", "later", "m2", "m4", "m6", "rootlink" }));
	for (const char* name : { "m1", "m3", "m5", "m7" })
		EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, std::string("skipped a link that points outside the output folder: ") + name)) << name;
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "removed a link that came to point outside the output folder: late"));
	EXPECT_FALSE(dir.exists("through.txt"));
}

TEST(Compression, CommandsListsAndUnreadableArchives)
{
	TempFolder dir;
	dir.write("in/a.txt", "A");
	dir.write("not-an-archive.zip", "plain text");
	CCompression compression;
	ITovelCompression& c = compression;
	// Switches stand before the archive here and after it in the next command, where a double
	// space and an -o joined to its path are tried too. Quotes may start in the middle of an
	// argument, as in -p"pw".
	EXPECT_TRUE(c.execute(u"a -hide -ssw -p\"pw\" -mem=AES256 \"" + dir.path("c d.zip") + u"\" " + dir.path("in/a.txt")));
	EXPECT_TRUE(c.execute(u"x \"" + dir.path("c d.zip") + u"\" -y -hide -p\"pw\"  -o" + dir.path("out") + u" a.txt"));
	EXPECT_EQ(dir.read("out/a.txt"), "A");

	LogCapture log;
	// A command letter other than the supported ones must fail with a message that says so, and
	// not be ignored.
	EXPECT_FALSE(c.execute(u"d " + dir.path("c d.zip") + u" a.txt"));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "対応していません"));

	// An empty list is also what an empty archive gives; only message 30 in the log tells the
	// failure apart.
	EXPECT_TRUE(c.list(dir.path("not-an-archive.zip")).empty());
	// An ASSERT, because the lines below index the first message. The refused command above logged
	// a line of text, which count() leaves out: it counts numbered messages.
	ASSERT_EQ(log.count(), 1u);
	EXPECT_EQ(log.messages()[0].number, 30u);
	EXPECT_EQ(log.messages()[0].args, dir.native("not-an-archive.zip"));
}

TEST(Compression, PaxNamesThatAreNotUTF8AreReadAsCP932AndTheEntriesAfterThemFollow)
{
	// GNU tar in the C locale records the bytes of a CP932 name ("日本語") as a pax path, which
	// should be UTF-8; the archive library warns of that header and goes on.
	TempFolder dir;
	const std::string cp932 = "\x93\xFA\x96\x7B\x8C\xEA.txt";
	dir.write("src/a.txt", "A");
	dir.write("src/" + cp932, "J");
	dir.write("src/z.txt", "Z");
	// The C locale makes tar treat the name as plain bytes. Running inside src stores the names
	// without a folder.
	ASSERT_EQ(std::system(("cd '" + dir.native("src") + "' && LC_ALL=C tar --format=pax -cf ../mix.tar a.txt '" + cp932 + "' z.txt").c_str()), 0);
	CCompression compression;
	ITovelCompression& c = compression;
	// The words in parentheses come from libarchive, so this text depends on how the library
	// phrases its warning.
	const std::string warning = "アーカイブ " + dir.native("mix.tar")
		+ ": read an entry despite a warning (Pathname can't be converted from UTF-8 to current locale.): 日本語.txt";

	LogCapture log;
	// z.txt follows the entry with the warning, which proves that reading goes on past it.
	EXPECT_EQ(c.list(dir.path("mix.tar")), (std::vector<String>{ u"a.txt", u"日本語.txt", u"z.txt" }));
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Warning, warning } }));

	log.clear();
	ASSERT_TRUE(c.extract(dir.path("mix.tar"), dir.path("out"), u""));
	// The same three files in byte order, where the Japanese name comes after z.txt.
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "a.txt", "z.txt", "日本語.txt" }));
	EXPECT_EQ(dir.read("out/日本語.txt"), "J");
	EXPECT_EQ(dir.read("out/z.txt"), "Z");
	EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Warning, warning } }));
}

TEST(Compression, AFileCompressedOnItsOwnExtractsAsTheFileItHolds)
{
	struct Case
	{
		const char* archive;
		int filter;
		std::string bytes;
		const char* name;
	};
	// The name of the file held is the archive's name without its last extension, and one layer of
	// compression is removed per extraction: notes.txt.gz.gz gives notes.txt.gz, still compressed
	// once.
	const Case cases[] = {
		{ "notes.txt.gz", ARCHIVE_FILTER_GZIP, "hello\n", "notes.txt" },
		{ "notes.txt.bz2", ARCHIVE_FILTER_BZIP2, "hello\n", "notes.txt" },
		{ "blob.xz", ARCHIVE_FILTER_XZ, std::string("\x00\xFF\x13\x80", 4), "blob" },
		// Zero bytes read as the end of a tar, but without a tar name they are a file of zeros.
		{ "zeros.bin.gz", ARCHIVE_FILTER_GZIP, std::string(1024, '\0'), "zeros.bin" },
		// Compressed twice, it holds the file compressed once, as its name says.
		{ "notes.txt.gz.gz", ARCHIVE_FILTER_GZIP, Compressed("hello\n", ARCHIVE_FILTER_GZIP), "notes.txt.gz" },
		{ "notes.txt.gz.xz", ARCHIVE_FILTER_XZ, Compressed("hello\n", ARCHIVE_FILTER_GZIP), "notes.txt.gz" },
		{ "notes.txt.bz2.gz", ARCHIVE_FILTER_GZIP, Compressed("hello\n", ARCHIVE_FILTER_BZIP2), "notes.txt.bz2" },
		{ "empty.txt.gz.gz", ARCHIVE_FILTER_GZIP, Compressed("", ARCHIVE_FILTER_GZIP), "empty.txt.gz" },
	};
	for (const Case& k : cases)
	{
		TempFolder dir;
		WriteCompressed(dir.native(k.archive), k.bytes, k.filter);
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		EXPECT_EQ(c.list(dir.path(k.archive)), (std::vector<String>{ Unicode::FromUTF8(k.name) })) << k.archive;
		ASSERT_TRUE(c.extract(dir.path(k.archive), dir.path("out"), u"")) << k.archive;
		EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ k.name })) << k.archive;
		EXPECT_EQ(dir.read(std::string("out/") + k.name), k.bytes) << k.archive;
		// Into the archive's own folder, beside it; a filter that does not match takes nothing.
		ASSERT_TRUE(c.extract(dir.path(k.archive), u"", u"")) << k.archive;
		EXPECT_EQ(dir.read(k.name), k.bytes) << k.archive;
		// Matching nothing is still a success, with an empty folder and no line in the log.
		ASSERT_TRUE(c.extract(dir.path(k.archive), dir.path("none"), u"*.other")) << k.archive;
		EXPECT_TRUE(Tree(dir.native("none")).empty()) << k.archive;
		EXPECT_TRUE(log.texts().empty()) << k.archive;
	}

	// A tar of no entries, compressed, stays an empty archive.
	TempFolder dir;
	// The counterpart of zeros.bin.gz above: both unpack to zeros, but the .tar.gz name makes this
	// one an archive without entries instead of a file.
	archive* a = archive_write_new();
	archive_write_set_format_pax_restricted(a);
	archive_write_add_filter_gzip(a);
	ASSERT_EQ(archive_write_open_filename(a, dir.native("e.tar.gz").c_str()), ARCHIVE_OK);
	archive_write_close(a);
	archive_write_free(a);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_TRUE(c.list(dir.path("e.tar.gz")).empty());
	EXPECT_TRUE(c.extract(dir.path("e.tar.gz"), dir.path("out"), u""));
	EXPECT_TRUE(Tree(dir.native("out")).empty());
	EXPECT_EQ(log.count(), 0u);
}

TEST(Compression, DamagedGzipDataIsRefusedAndLeavesNoFileBehind)
{
	// Random bytes do not compress: deflate stores them as they are, so only the CRC-32 finds a change.
	std::mt19937 random(7);
	std::string data(300000, '\0');
	for (char& c : data)
		c = char(random());
	const std::string crc = "the gzip data does not match its CRC-32";
	struct Case
	{
		const char* what;
		std::function<void(std::string&)> change;
		std::string why; // empty: the file extracts whole
	};
	// A member ends with its CRC-32 and then its length, four bytes each.
	const Case cases[] = {
		{ "two whole members", [](std::string& gz) { gz += gz; }, "" },
		{ "a byte of the data", [](std::string& gz) { gz[gz.size() / 2] ^= 0x55; }, crc },
		{ "a byte of the CRC-32", [](std::string& gz) { gz[gz.size() - 6] ^= 1; }, crc },
		{ "a byte of the length", [](std::string& gz) { gz[gz.size() - 2] ^= 1; }, "the gzip data does not match its length" },
		{ "the CRC-32 of a second member", [](std::string& gz) { gz += gz; gz[gz.size() - 6] ^= 1; }, crc },
		{ "the end cut off", [](std::string& gz) { gz.resize(gz.size() - 3); }, "the gzip data is cut short" },
	};
	for (const Case& k : cases)
	{
		TempFolder dir;
		WriteCompressed(dir.native("r.bin.gz"), data, ARCHIVE_FILTER_GZIP);
		std::string gz = dir.read("r.bin.gz");
		k.change(gz);
		dir.write("r.bin.gz", gz);
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		if (k.why.empty())
		{
			ASSERT_TRUE(c.extract(dir.path("r.bin.gz"), dir.path("out"), u"")) << k.what;
			// Compared inside EXPECT_TRUE because EXPECT_EQ would print 600000 random bytes on a
			// failure.
			EXPECT_TRUE(dir.read("out/r.bin") == data + data) << k.what;
			EXPECT_TRUE(log.texts().empty()) << k.what;
			continue;
		}
		EXPECT_FALSE(c.extract(dir.path("r.bin.gz"), dir.path("out"), u"")) << k.what;
		EXPECT_TRUE(Tree(dir.native("out")).empty()) << k.what;
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
			{ LogLevel::Fail, "アーカイブ " + dir.native("r.bin.gz") + ": " + k.why + ": r.bin" } })) << k.what;
	}

	// In a tar the damage cannot be placed: what was read before it is taken back too, the older file it
	// would have replaced stays, and nothing else in the folder is touched. Adding to such an archive would
	// copy what it holds: it is left as it was.
	TempFolder scratch;
	WriteCompressed(scratch.native("x.gz"), "x", ARCHIVE_FILTER_GZIP);
	std::string damagedMember = scratch.read("x.gz");
	// The third byte of the CRC-32 in the eight-byte trailer, as in the cases above. The lambda
	// below holds this string by reference, so it must stay in scope through the loop.
	damagedMember[damagedMember.size() - 6] ^= 1;
	const Case tarCases[] = {
		cases[1],
		cases[2],
		{ "a damaged member after the tar", [&](std::string& gz) { gz += damagedMember; }, crc },
	};
	for (const Case& k : tarCases)
	{
		TempFolder dir;
		// a.txt and r.bin go into the tar; new.txt is kept for the later attempt to add to it. In
		// out, keep.txt is foreign to the archive, while a.txt is an older file of the same name
		// that has to survive.
		dir.write("src/a.txt", "A");
		dir.write("src/r.bin", data);
		dir.write("src/new.txt", "N");
		dir.write("out/keep.txt", "K");
		dir.write("out/a.txt", "older");
		ASSERT_EQ(std::system(("tar -C '" + dir.native("src") + "' -czf '" + dir.native("d.tar.gz") + "' a.txt r.bin").c_str()), 0);
		std::string gz = dir.read("d.tar.gz");
		k.change(gz);
		dir.write("d.tar.gz", gz);
		CCompression compression;
		ITovelCompression& c = compression;
		const std::string prefix = "アーカイブ " + dir.native("d.tar.gz") + ": ";
		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path("d.tar.gz"), dir.path("out"), u"")) << k.what;
		EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "a.txt", "keep.txt" })) << k.what;
		EXPECT_EQ(dir.read("out/a.txt"), "older") << k.what;
		// The damage is reported once, then each file taken back, in archive order. The line for
		// a.txt means the extracted one; the older content is what remains.
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
			{ LogLevel::Fail, prefix + "the archive is damaged: " + k.why },
			{ LogLevel::Fail, prefix + "removed a file extracted from the damaged archive: a.txt" },
			{ LogLevel::Fail, prefix + "removed a file extracted from the damaged archive: r.bin" } })) << k.what;

		log.clear();
		EXPECT_FALSE(c.compress(dir.path("src/new.txt"), dir.path("d.tar.gz"))) << k.what;
		// The archive must be the same byte for byte: a failed addition may not leave a partly
		// rewritten file.
		EXPECT_TRUE(dir.read("d.tar.gz") == gz) << k.what;
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, prefix + "cannot read the existing archive: " + k.why } }))
			<< k.what;
	}
}

namespace
{
	// The engine's archive reader replaced by one whose reads of the archive fail with EIO after so many bytes.
	struct FaultyReader
	{
		// The byte count travels in the environment, which the separate reader program can see.
		// The override and the variable hold for the whole process, so this object must exist
		// before the archive is opened, and two must not overlap.
		explicit FaultyReader(int64 bytes)
		{
			tvl::platform::OverrideLibrary(tvl::platform::ArchiveReaderName, tvl::platform::ExecutableDirectory() + "/tovel_faulty_archive_reader");
			::setenv("TOVEL_FAULTY_READS", std::to_string(bytes).c_str(), 1);
		}
		~FaultyReader()
		{
			::unsetenv("TOVEL_FAULTY_READS");
			tvl::platform::OverrideLibrary(tvl::platform::ArchiveReaderName, "");
		}
		// A copy would undo the override and the variable when destroyed, while the first object
		// still relies on them.
		FaultyReader(const FaultyReader&) = delete;
		FaultyReader& operator=(const FaultyReader&) = delete;
	};
}

TEST(Compression, AnArchiveWhoseReadFailsPartWayIsRefused)
{
	// Random bytes do not compress, so the archive is as large as what it holds.
	std::mt19937 random(3);
	std::string data(200000, '\0');
	for (char& ch : data)
		ch = char(random());
	struct Case
	{
		const char* name;
		const char* why; // libarchive's words
	};
	for (const Case& k : { Case{ "a.zip", "Truncated ZIP file body" }, Case{ "a.tar.gz", "Input/output error" } })
	{
		const char* name = k.name;
		TempFolder dir;
		dir.write("in/first.bin", data);
		dir.write("in/second.bin", data);
		CCompression compression;
		ITovelCompression& c = compression;
		ASSERT_TRUE(c.compress(dir.path("in"), dir.path(name))) << name;
		const int64 size = int64(dir.read(name).size());

		// The archive is read in the reader program: this one fails its reads.
		FaultyReader fault(size / 2);
		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path(name), dir.path("out"), u"")) << name;
		// The file cut short is taken back; only the folder it was in stays.
		EXPECT_EQ(Tree(dir.native("out")), std::vector<std::string>{ "in" }) << name;
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
			{ LogLevel::Fail, "アーカイブ " + dir.native(name) + ": " + k.why + ": in/first.bin" } })) << name;
	}
}

TEST(Compression, ACompressedFileThatGivesNoFileIsRefused)
{
	struct Case
	{
		const char* archive;
		std::string bytes;
		const char* why;
	};
	const Case cases[] = {
		{ "empty.txt.gz", "", "the compressed file is empty: there is nothing to extract" },
		// Its file would take the archive's own name.
		{ "noextension", "data", "the compressed file has no extension to drop for the name of the file it holds" },
	};
	for (const Case& k : cases)
	{
		TempFolder dir;
		WriteCompressed(dir.native(k.archive), k.bytes, ARCHIVE_FILTER_GZIP);
		// Kept for comparison, since extracting into the archive's own folder must not overwrite
		// or remove the archive.
		const std::string packed = dir.read(k.archive);
		CCompression compression;
		ITovelCompression& c = compression;
		const std::string line = "アーカイブ " + dir.native(k.archive) + ": " + k.why;

		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path(k.archive), u"", u"")) << k.archive;
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{ { LogLevel::Fail, line } }));
		EXPECT_EQ(Tree(dir.native()), (std::vector<std::string>{ k.archive }));
		EXPECT_EQ(dir.read(k.archive), packed);

		log.clear();
		EXPECT_TRUE(c.list(dir.path(k.archive)).empty()) << k.archive;
		EXPECT_TRUE(log.sawText(LogLevel::Fail, line)) << k.archive;
		// The listing logs the same reason as the extraction and adds message 30, which tells its
		// empty result from that of an empty archive.
		EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 30 })) << k.archive;
	}
}

namespace
{
	// One member of a GNU ar archive, with the mode GNU ar writes in its deterministic mode.
	std::string ArMember(const std::string& name, const std::string& body)
	{
		// The columns add up to 58 bytes and the closing two characters make 60; one more holds
		// the terminating zero. A name of more than 16 bytes would push the columns out of place,
		// as the format pads but does not cut.
		char header[61];
		std::snprintf(header, sizeof header, "%-16s%-12s%-6s%-6s%-8s%-10zu`\n", name.c_str(), "0", "0", "0", "644", body.size());
		// Members start at even offsets, so a body of odd length gets a newline after it; the size
		// field still holds the length without it.
		return header + body + (body.size() % 2 ? "\n" : "");
	}
}

TEST(Compression, ArMembersExtractAsFilesAndTheArchiveTablesAreNoEntries)
{
	struct Case
	{
		const char* archive;
		const char* make; // run in the folder that holds the files below
		std::vector<std::string> members;
	};
	const Case cases[] = {
		{ "t.deb", "ar rc t.deb debian-binary x.txt", { "debian-binary", "x.txt" } },
		{ "t.deb.gz", "ar rc t.deb debian-binary x.txt && gzip t.deb", { "debian-binary", "x.txt" } },
		// Names of more than 15 bytes are kept in a table member "//".
		{ "long.a", "ar rc long.a x.txt a-name-longer-than-sixteen.txt", { "x.txt", "a-name-longer-than-sixteen.txt" } },
		// A library's symbol table is a member "/" ("/SYM64/" where offsets need 64 bits).
		{ "sym.a", nullptr, { "x.txt" } },
		{ "sym64.a", nullptr, { "x.txt" } },
	};
	const std::map<std::string, std::string> files = { { "debian-binary", "2.0\n" }, { "x.txt", "x\n" }, { "a-name-longer-than-sixteen.txt", "long\n" } };
	for (const Case& k : cases)
	{
		TempFolder dir;
		for (const auto& [name, bytes] : files)
			dir.write("src/" + name, bytes);
		// Cases without a command are built by hand, which puts a symbol table in the archive
		// without needing a compiled object.
		if (k.make)
			ASSERT_EQ(std::system(("cd '" + dir.native("src") + "' && " + k.make + " && mv " + k.archive + " ..").c_str()), 0) << k.archive;
		else
			dir.write(k.archive, "!<arch>\n" + ArMember(k.archive == std::string("sym.a") ? "/" : "/SYM64/", std::string("\0\0\0\1\0\0\0\x44" "f\0", 10))
				+ ArMember("x.txt/", "x\n"));
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		std::vector<String> listed;
		for (const std::string& name : k.members)
			listed.push_back(Unicode::FromUTF8(name));
		// The listing keeps the order of the archive; the tree is sorted, so the expected names
		// are sorted on a copy before that comparison.
		EXPECT_EQ(c.list(dir.path(k.archive)), listed) << k.archive;
		ASSERT_TRUE(c.extract(dir.path(k.archive), dir.path("out"), u"")) << k.archive;
		std::vector<std::string> expected = k.members;
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(Tree(dir.native("out")), expected) << k.archive;
		for (const std::string& name : k.members)
			EXPECT_EQ(dir.read("out/" + name), files.at(name)) << k.archive << " " << name;
		EXPECT_TRUE(log.texts().empty()) << k.archive;
	}

	// A member cut short leaves no file behind; those before it are whole.
	TempFolder dir;
	dir.write("debian-binary", "2.0\n");
	dir.write("big.bin", std::string(4000, 'b'));
	// Cutting 1000 bytes reaches only into big.bin, the last member, which keeps 3000 of its 4000
	// bytes.
	ASSERT_EQ(std::system(("cd '" + dir.native() + "' && ar rc cut.deb debian-binary big.bin && truncate -s -1000 cut.deb").c_str()), 0);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.extract(dir.path("cut.deb"), dir.path("out"), u""));
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "debian-binary" }));
	EXPECT_EQ(dir.read("out/debian-binary"), "2.0\n");
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, ": big.bin"));
}

TEST(Compression, AnMtreeListingIsNoArchiveAndReadsNoFileOnThisDisk)
{
	// mtree describes files on disk; read as an archive it would pack what it names into the output.
	TempFolder dir;
	dir.write("secret.txt", "private");
	dir.write("listing.mtree", "#mtree\nx.txt type=file contents=" + dir.native("secret.txt") + "\n");
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.extract(dir.path("listing.mtree"), dir.path("out"), u""));
	EXPECT_FALSE(dir.exists("out/x.txt"));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "cannot open the archive: "));
	EXPECT_TRUE(c.list(dir.path("listing.mtree")).empty());
	EXPECT_TRUE(log.saw(30, LogLevel::Fail));
}

TEST(Compression, ZerosFollowedByDataAreNoEmptyTar)
{
	// An ISO 9660 image begins with 32 KiB of zeros, which read as the end blocks of a tar with nothing in it:
	// what follows them makes it no tar. A tar of zeros only is empty.
	std::mt19937 random(11);
	// The literal is split because C and D are hex digits and would be taken into the first
	// escape. The seven bytes are one, then the five of CD001, then one.
	std::string volume("\x01" "CD001\x01", 7);
	for (int i = 0; i < 4096; ++i)
		volume += char(random());
	const std::string image = std::string(32 * 1024, '\0') + volume;
	// Beyond the first blocks the reader takes.
	const std::string far = std::string(std::size_t(1) << 20, '\0') + volume;
	const std::string zeros(10240, '\0');
	struct Case
	{
		const char* name;
		std::string bytes;
		bool empty;
	};
	const Case cases[] = {
		{ "image.iso", image, false },
		{ "far.tar", far, false },
		{ "image.tar.gz", Compressed(image, ARCHIVE_FILTER_GZIP), false },
		{ "far.tar.gz", Compressed(far, ARCHIVE_FILTER_GZIP), false },
		{ "a byte.tar", zeros + "x" + zeros, false },
		{ "empty.tar", zeros, true },
		{ "end blocks only.tar", std::string(1024, '\0'), true },
		{ "empty.tar.gz", Compressed(zeros, ARCHIVE_FILTER_GZIP), true },
	};
	for (const Case& k : cases)
	{
		TempFolder dir;
		dir.write(k.name, k.bytes);
		dir.write("new.txt", "N");
		CCompression compression;
		ITovelCompression& c = compression;
		const std::vector<std::pair<LogLevel, std::string>> refused{ { LogLevel::Fail, "アーカイブ " + dir.native(k.name)
			+ ": cannot open the archive: not an archive in a format read here (data follows the end of what reads as an empty tar)" } };
		LogCapture log;
		// The empty flag is also the expected result: an empty tar extracts with success and
		// nothing written, anything else is refused.
		EXPECT_EQ(c.extract(dir.path(k.name), dir.path("out"), u""), k.empty) << k.name;
		EXPECT_TRUE(Tree(dir.native("out")).empty()) << k.name;
		EXPECT_EQ(log.texts(), k.empty ? decltype(refused){} : refused) << k.name;

		log.clear();
		EXPECT_TRUE(c.list(dir.path(k.name)).empty()) << k.name;
		EXPECT_EQ(log.texts(), k.empty ? decltype(refused){} : refused) << k.name;
		EXPECT_EQ(log.numbers(), k.empty ? std::vector<uint32>{} : std::vector<uint32>{ 30 }) << k.name;

		// Adding to it packs beside an empty tar's nothing, and leaves anything else as it was.
		log.clear();
		EXPECT_EQ(c.compress(dir.path("new.txt"), dir.path(k.name)), k.empty) << k.name;
		if (k.empty)
		{
			// The name with an extension alone would not do here: the archive must be rewritten as
			// one that holds the new file and can be read back.
			EXPECT_EQ(c.list(dir.path(k.name)), std::vector<String>{ u"new.txt" }) << k.name;
			continue;
		}
		EXPECT_TRUE(dir.read(k.name) == k.bytes) << k.name;
		EXPECT_EQ(log.texts(), refused) << k.name;
		// Checks that the refused addition left no temporary file beside the archive. The order is
		// right because the refused names here all sort before "new.txt".
		EXPECT_EQ(Tree(dir.native()), (std::vector<std::string>{ k.name, "new.txt", "out" })) << k.name;
	}
}
