#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <algorithm>
#include <filesystem>
#include <Engine/Foundation/CCompression.hpp>
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;

namespace
{
	bool Contains(const std::vector<String>& names, const std::string& name)
	{
		return std::find(names.begin(), names.end(), Unicode::FromUTF8(name)) != names.end();
	}

	// Files below the folder, relative and sorted.
	std::vector<std::string> Tree(const std::string& folder)
	{
		std::vector<std::string> out;
		for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
			out.push_back(std::filesystem::relative(e.path(), folder).generic_string());
		std::sort(out.begin(), out.end());
		return out;
	}

	struct HostileEntry
	{
		const char* name;
		const char* symlink; // null for a file
	};

	// Built with the archive library itself, the way an attacker would.
	void WriteHostileZip(const std::string& path, std::initializer_list<HostileEntry> entries)
	{
		archive* a = archive_write_new();
		archive_write_set_format_zip(a);
		ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
		for (const HostileEntry& h : entries)
		{
			archive_entry* e = archive_entry_new();
			archive_entry_set_pathname(e, h.name);
			archive_entry_set_perm(e, 0644);
			if (h.symlink)
			{
				archive_entry_set_filetype(e, AE_IFLNK);
				archive_entry_set_symlink(e, h.symlink);
				archive_write_header(a, e);
			}
			else
			{
				archive_entry_set_filetype(e, AE_IFREG);
				archive_entry_set_size(e, 4);
				archive_write_header(a, e);
				archive_write_data(a, "evil", 4);
			}
			archive_entry_free(e);
		}
		archive_write_close(a);
		archive_write_free(a);
	}
}

TEST(Compression, ZipAnd7zRoundTripJapaneseNamesWithSpaces)
{
	for (const char* extension : { "zip", "7z" })
	{
		TempFolder dir;
		dir.write("元 データ/日本語 ファイル.txt", "こんにちは");
		dir.write("元 データ/sub dir/b.bin", std::string("\0\1\2", 3));
		CCompression compression;
		ITovelCompression& c = compression;
		const String archive = dir.path(std::string("出力/アーカイブ.") + extension);

		// One folder name with spaces needs no quotes.
		ASSERT_TRUE(c.compress(dir.path("元 データ"), archive)) << extension;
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

	ASSERT_TRUE(c.compress(u"\"" + dir.path("a b.txt") + u"\" " + dir.path("c.txt"), archive));
	EXPECT_EQ(c.list(archive), (std::vector<String>{ u"a b.txt", u"c.txt" }));

	// Adding to an existing archive keeps its entries and replaces the ones packed again.
	dir.write("c.txt", "changed");
	ASSERT_TRUE(c.compress(dir.path("*.log") + u" " + dir.path("c.txt"), archive));
	EXPECT_EQ(c.list(archive), (std::vector<String>{ u"a b.txt", u"d.log", u"c.txt" }));

	// A filter selects by file name; an empty output folder is the archive's folder.
	ASSERT_TRUE(c.extract(archive, dir.path("out"), u"*.txt"));
	EXPECT_EQ(Tree(dir.native("out")), (std::vector<std::string>{ "a b.txt", "c.txt" }));
	EXPECT_EQ(dir.read("out/c.txt"), "changed");
	std::filesystem::remove(dir.native("d.log"));
	ASSERT_TRUE(c.extract(archive, u"", u"d.log"));
	EXPECT_EQ(dir.read("d.log"), "3");

	// A missing name packs nothing and leaves the archive as it was.
	EXPECT_FALSE(c.compress(dir.path("missing.txt"), archive));
	EXPECT_EQ(c.list(archive).size(), 3u);
}

TEST(Compression, EncryptedZipNeedsTheRightPassword)
{
	TempFolder dir;
	dir.write("secret.txt", "treasure");
	CCompression compression;
	ITovelCompression& c = compression;
	const String archive = dir.path("s.zip");
	ASSERT_TRUE(c.compress(dir.path("secret.txt"), archive, String(u"pa ss~1")));
	EXPECT_EQ(dir.read("s.zip").find("treasure"), std::string::npos);
	EXPECT_EQ(c.list(archive), (std::vector<String>{ u"secret.txt" }));

	LogCapture log;
	EXPECT_FALSE(c.extract(archive, dir.path("none"), u""));
	EXPECT_FALSE(c.extract(archive, dir.path("wrong"), u"", String(u"other")));
	EXPECT_FALSE(dir.exists("none/secret.txt"));
	EXPECT_FALSE(dir.exists("wrong/secret.txt"));
	ASSERT_TRUE(c.extract(archive, dir.path("right"), u"", String(u"pa ss~1")));
	EXPECT_EQ(dir.read("right/secret.txt"), "treasure");
	for (const auto& [level, text] : log.texts())
		EXPECT_EQ(text.find("pa ss~1"), std::string::npos) << text;
}

TEST(Compression, PasswordsTheArchiverCannotTakeAreRefused)
{
	TempFolder dir;
	dir.write("f.txt", "x");
	CCompression compression;
	ITovelCompression& c = compression;
	for (const char16_t* password : { u"", u"a\"b", u"a\tb", u"パス", u"\x7F" })
	{
		LogCapture log;
		EXPECT_FALSE(c.compress(dir.path("f.txt"), dir.path("p.zip"), String(password)));
		EXPECT_FALSE(c.extract(dir.path("p.zip"), dir.path("out"), u"", String(password)));
		EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 29, 29 }));
	}
	EXPECT_FALSE(dir.exists("p.zip"));
	EXPECT_FALSE(dir.exists("out"));
}

TEST(Compression, SevenZipWithAPasswordIsRefusedNotWrittenInTheClear)
{
	TempFolder dir;
	dir.write("f.txt", "x");
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.compress(dir.path("f.txt"), dir.path("p.7z"), String(u"secret")));
	EXPECT_FALSE(c.execute(u"a -hide -ssw -p\"secret\" " + dir.path("q.7z") + u" " + dir.path("f.txt")));
	EXPECT_EQ(Tree(dir.native()), (std::vector<std::string>{ "f.txt" }));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "cannot be encrypted"));
}

TEST(Compression, HostileEntriesNeverLandOutsideTheFolder)
{
	TempFolder dir;
	const std::string absolute = dir.native("absolute.txt");
	WriteHostileZip(dir.native("h.zip"), {
		{ "../up.txt", nullptr },
		{ "ok/../../up2.txt", nullptr },
		{ absolute.c_str(), nullptr },
		{ "out-link", "../" },
		{ "abs-link", "/tmp" },
		{ "inner-link", "ok/../good.txt" },
		{ "good.txt", nullptr },
	});
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.extract(dir.path("h.zip"), dir.path("box"), u""));
	EXPECT_EQ(Tree(dir.native()), (std::vector<std::string>{ "box", "box/good.txt", "box/inner-link", "h.zip" }));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "outside the output folder: ../up.txt"));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "outside the output folder: out-link"));

	// A link the archive made cannot carry a later entry out either.
	TempFolder second;
	std::filesystem::create_directories(second.native("target"));
	WriteHostileZip(second.native("l.zip"), { { "box/l", "../target" }, { "box/l/escaped.txt", nullptr } });
	EXPECT_FALSE(c.extract(second.path("l.zip"), second.path("out"), u""));
	EXPECT_FALSE(second.exists("target/escaped.txt"));
	EXPECT_FALSE(second.exists("out/target/escaped.txt"));
}

TEST(Compression, CommandsListsAndUnreadableArchives)
{
	TempFolder dir;
	dir.write("in/a.txt", "A");
	dir.write("not-an-archive.zip", "plain text");
	CCompression compression;
	ITovelCompression& c = compression;
	EXPECT_TRUE(c.execute(u"a -hide -ssw -p\"pw\" -mem=AES256 \"" + dir.path("c d.zip") + u"\" " + dir.path("in/a.txt")));
	EXPECT_TRUE(c.execute(u"x \"" + dir.path("c d.zip") + u"\" -y -hide -p\"pw\"  -o" + dir.path("out") + u" a.txt"));
	EXPECT_EQ(dir.read("out/a.txt"), "A");

	LogCapture log;
	EXPECT_FALSE(c.execute(u"d " + dir.path("c d.zip") + u" a.txt"));
	EXPECT_TRUE(log.sawTextContaining(LogLevel::Fail, "対応していません"));

	EXPECT_TRUE(c.list(dir.path("not-an-archive.zip")).empty());
	ASSERT_EQ(log.count(), 1u);
	EXPECT_EQ(log.messages()[0].number, 30u);
	EXPECT_EQ(log.messages()[0].args, dir.native("not-an-archive.zip"));
}
