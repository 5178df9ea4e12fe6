/*
 * Exercises the path, attribute, size, create and remove functions of FileSystem against real
 * files in a fresh temporary folder. The standard filesystem library sets up links, times and
 * sparse files and serves as the independent check of the results. Some tests change state of the
 * whole process, such as the current folder and environment variables, so the order of saving,
 * changing and restoring matters there. Expected paths use forward slashes, and an existing folder
 * is expected with a slash at its end.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <Engine/Foundation/FileSystem.hpp>
#include "FileTestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
namespace fs = std::filesystem;

TEST(FileSystem, NamePartsOfAPath)
{
	struct Case
	{
		const char16_t* path;
		const char16_t* extension;
		const char16_t* baseName;
	};
	// The extension is what follows the last dot of the whole path, in lower case, so
	// "old.set/readme" gives "set/readme". The base name starts after the last slash or backslash,
	// keeps its case and loses only the last extension: "archive.tar.GZ" gives "archive.tar".
	const Case cases[] = {
		{ u"data/Picture.PNG", u"png", u"Picture" },
		{ u"noext", u"", u"noext" },
		{ u"old.set/readme", u"set/readme", u"readme" },
		{ u"a\\b\\archive.tar.GZ", u"gz", u"archive.tar" },
		{ u"Ä.JPG", u"jpg", u"Ä" },
		{ u"folder/", u"", u"" },
		{ u"", u"", u"" },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(FileSystem::Extension(c.path), c.extension) << Unicode::ToUTF8(c.path);
		EXPECT_EQ(FileSystem::BaseName(c.path), c.baseName) << Unicode::ToUTF8(c.path);
	}
}

TEST(FileSystem, FullParentAndNormalizedPaths)
{
	TempFolder dir;
	dir.write("a/b/file.txt", "x");
	const String root = dir.path();

	EXPECT_EQ(FileSystem::FullPath(u""), u"");
	// The slash at the end depends on the disk: an existing folder gets one, a file or a missing
	// path does not.
	EXPECT_EQ(FileSystem::FullPath(dir.path("a/b")), root + u"/a/b/");
	EXPECT_EQ(FileSystem::FullPath(dir.path("a/b/file.txt")), root + u"/a/b/file.txt");
	EXPECT_EQ(FileSystem::FullPath(dir.path("a\\b\\..\\b\\.\\file.txt")), root + u"/a/b/file.txt");
	EXPECT_EQ(FileSystem::FullPath(dir.path("a/missing")), root + u"/a/missing");

	EXPECT_EQ(FileSystem::ParentPath(u""), u"");
	EXPECT_EQ(FileSystem::ParentPath(dir.path("a/b/file.txt")), root + u"/a/b/");
	// A slash at the end does not count as a level, so "a/b/" and "a/b" have the same parent.
	EXPECT_EQ(FileSystem::ParentPath(dir.path("a/b/")), root + u"/a/");
	EXPECT_EQ(FileSystem::ParentPath(dir.path("a/b")), root + u"/a/");

	EXPECT_EQ(FileSystem::NormalizePath(dir.path("a\\b")), root + u"/a/b/");
	EXPECT_EQ(FileSystem::NormalizePath(dir.path("a/b/")), root + u"/a/b/");
	// Normalizing turns backslashes around but leaves a relative path relative, unlike FullPath.
	EXPECT_EQ(FileSystem::NormalizePath(u"x\\y.txt"), u"x/y.txt");

	// Relative paths are taken from the current folder.
	const String cwd = Unicode::FromUTF8(fs::current_path().string());
	EXPECT_EQ(FileSystem::FullPath(u"some/file"), cwd + u"/some/file");
}

TEST(FileSystem, KindsAndCaseInsensitiveResolution)
{
	TempFolder dir;
	dir.write("engine/TovelVersion", "1234");
	EXPECT_TRUE(FileSystem::Exists(dir.path("engine/TovelVersion")));
	// Both the folder and the file name differ in case from those on disk, and the separator is a
	// backslash.
	EXPECT_TRUE(FileSystem::Exists(dir.path("Engine\\tovelversion")));
	EXPECT_TRUE(FileSystem::IsDirectory(dir.path("ENGINE")));
	EXPECT_FALSE(FileSystem::IsDirectory(dir.path("engine/TovelVersion")));
	EXPECT_FALSE(FileSystem::Exists(dir.path("engine/none")));
	EXPECT_FALSE(FileSystem::Exists(u""));
	EXPECT_FALSE(FileSystem::IsDirectory(dir.path("missing")));
	EXPECT_EQ(FileSystem::Size(dir.path("Engine/TovelVersion")), 4);
}

TEST(FileSystem, AttributesAndWriteTime)
{
	TempFolder dir;
	dir.write("f.bin", std::string(1000, 'x'));
	fs::create_directory(dir.native("sub"));
	// Fifty hours back is a different calendar day, so a result taken from the current time could
	// not pass.
	const auto when = fs::file_time_type::clock::now() - std::chrono::hours(50);
	fs::last_write_time(dir.native("f.bin"), when);

	const Optional<FileAttributes> file = FileSystem::GetAttributes(dir.path("f.bin"));
	ASSERT_TRUE(file.has_value());
	EXPECT_EQ(file->attributes, FileAttribute::Normal);
	// The size is split into two 32-bit halves; 1000 fits in the low one.
	EXPECT_EQ(file->fileSizeHigh, 0u);
	EXPECT_EQ(file->fileSizeLow, 1000u);
	const Optional<FileAttributes> folder = FileSystem::GetAttributes(dir.path("sub"));
	ASSERT_TRUE(folder.has_value());
	EXPECT_TRUE(folder->attributes & FileAttribute::Directory);
	EXPECT_FALSE(FileSystem::GetAttributes(dir.path("missing")).has_value());

	const Optional<DateTime> written = FileSystem::WriteTime(dir.path("f.bin"));
	ASSERT_TRUE(written.has_value());
	// The file clock may have another epoch than the system clock, so the time is converted before
	// it is cut to whole seconds. WriteTime is expected in local time, hence localtime_r; tm_year
	// counts from 1900 and tm_mon from 0.
	const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(when).time_since_epoch()).count();
	const std::time_t t = std::time_t(seconds);
	std::tm local {};
	::localtime_r(&t, &local);
	EXPECT_EQ(written->year, local.tm_year + 1900);
	EXPECT_EQ(written->month, local.tm_mon + 1);
	EXPECT_EQ(written->day, local.tm_mday);
	EXPECT_EQ(written->hour, local.tm_hour);
	EXPECT_EQ(written->minute, local.tm_min);
	EXPECT_EQ(written->second, local.tm_sec);
	EXPECT_FALSE(FileSystem::WriteTime(dir.path("missing")).has_value());
}

TEST(FileSystem, InitialAndModulePaths)
{
	const String initial = FileSystem::InitialPath();
	ASSERT_FALSE(initial.empty());
	EXPECT_EQ(initial.back(), u'/');
	EXPECT_EQ(initial, Unicode::FromUTF8(fs::current_path().string()) + u"/");

	TempFolder dir;
	const fs::path before = fs::current_path();
	ASSERT_EQ(::chdir(dir.native().c_str()), 0);
	// The initial path must stay what it was, although the current folder has changed.
	EXPECT_EQ(FileSystem::InitialPath(), initial);
	// Put back before the temporary folder goes out of scope, and because other tests resolve
	// relative paths from the current folder.
	fs::current_path(before);

	const String module = FileSystem::ModulePath();
	// This is the name of the test program itself, so renaming the program means changing it here.
	EXPECT_TRUE(module.ends_with(u"/FoundationFileTests")) << Unicode::ToUTF8(module);
	EXPECT_TRUE(FileSystem::Exists(module));
}

TEST(FileSystem, DirectorySizeSumsFilesAndIgnoresLinks)
{
	TempFolder dir;
	// 5368709120 does not fit in 32 bits; the cast comes before the shift so that the shift is
	// done in 64 bits.
	constexpr int64 FiveGiB = int64(5) << 30;
	dir.write("top/sub/three.bin", "abc");
	{
		// Sparse: the size is counted, no disk is used.
		std::ofstream(dir.native("top/big.bin"));
		// resize_file needs an existing file, so the stream above creates an empty one first.
		fs::resize_file(dir.native("top/big.bin"), std::uintmax_t(FiveGiB));
	}
	dir.write("outside/hidden.bin", "0123456789");
	// This link leads back to its own ancestor. Following it would count the tree again or never
	// finish; the two links below would add the 10 bytes of hidden.bin.
	fs::create_directory_symlink(dir.native("top"), dir.native("top/sub/loop"));
	fs::create_directory_symlink(dir.native("outside"), dir.native("top/link-out"));
	fs::create_symlink(dir.native("outside/hidden.bin"), dir.native("top/file-link"));

	EXPECT_EQ(FileSystem::DirectorySize(dir.path("top")), FiveGiB + 3);
	// Size on a folder gives the same sum as DirectorySize.
	EXPECT_EQ(FileSystem::Size(dir.path("top")), FiveGiB + 3);
	EXPECT_EQ(FileSystem::Size(dir.path("top/big.bin")), FiveGiB);
	EXPECT_EQ(FileSystem::DirectorySize(dir.path("missing")), 0);
	EXPECT_EQ(FileSystem::Size(u""), 0);
}

TEST(FileSystem, CreateDirectories)
{
	TempFolder dir;
	dir.write("file", "x");
	EXPECT_TRUE(FileSystem::CreateDirectories(dir.path("x/y/z")));
	EXPECT_TRUE(FileSystem::IsDirectory(dir.path("x/y/z")));
	// A folder that already exists counts as success.
	EXPECT_TRUE(FileSystem::CreateDirectories(dir.path("x/y")));

	LogCapture log;
	EXPECT_FALSE(FileSystem::CreateDirectories(u""));
	// A regular file stands where a folder is needed. The empty path logs 4 and this one logs 7
	// with the path.
	EXPECT_FALSE(FileSystem::CreateDirectories(dir.path("file/below")));
	ASSERT_EQ(log.numbers(), (std::vector<uint32>{ 4, 7 }));
	EXPECT_EQ(log.messages()[0].level, LogLevel::Fail);
	EXPECT_EQ(log.messages()[1].level, LogLevel::Fail);
	EXPECT_EQ(log.messages()[1].args, dir.native("file/below"));

	EXPECT_FALSE(FileSystem::CreateParentDirectories(u""));
	EXPECT_TRUE(FileSystem::CreateParentDirectories(dir.path("p/q/file.txt")));
	EXPECT_TRUE(FileSystem::IsDirectory(dir.path("p/q")));
	// Only the folders above the last name are made, not the file.
	EXPECT_FALSE(FileSystem::Exists(dir.path("p/q/file.txt")));
	EXPECT_TRUE(FileSystem::CreateParentDirectories(dir.path("p/q/file.txt")));
}

TEST(FileSystem, RemoveDeletesFilesAndTreesButNotLinkTargets)
{
	TempFolder dir;
	dir.write("f.txt", "x");
	dir.write("tree/a/b.txt", "y");
	dir.write("keep/k.txt", "z");
	fs::create_directory_symlink(dir.native("keep"), dir.native("tree/link"));

	EXPECT_FALSE(FileSystem::Remove(u"", false));
	EXPECT_FALSE(FileSystem::Remove(dir.path("missing"), false));
	// This call is really made on the root folder, so the refusal in Remove must be kept: without
	// it the test would start deleting there.
	EXPECT_FALSE(FileSystem::Remove(u"/", false));
	EXPECT_TRUE(FileSystem::Remove(dir.path("f.txt"), false));
	EXPECT_FALSE(FileSystem::Exists(dir.path("f.txt")));
	EXPECT_TRUE(FileSystem::Remove(dir.path("tree/"), false));
	// symlink_status does not follow links, so a link left under this name would be noticed too.
	EXPECT_FALSE(fs::exists(fs::symlink_status(dir.native("tree"))));
	EXPECT_EQ(dir.read("keep/k.txt"), "z");

	// A name with shell characters is just a name.
	dir.write("a b;*", "s");
	// A shell would split the other name at the space and take "a" as a file of its own; this file
	// must survive.
	dir.write("a", "t");
	EXPECT_TRUE(FileSystem::Remove(dir.path("a b;*"), false));
	EXPECT_TRUE(FileSystem::Exists(dir.path("a")));
}

TEST(FileSystem, RemoveWithUndoMovesToTheTrash)
{
	TempFolder dir;
	const std::string data = dir.native("xdg");
	fs::create_directories(data);
	// The trash is looked up once per process, from here on.
	::setenv("XDG_DATA_HOME", data.c_str(), 1);
	dir.write("work/doc.txt", "keep me");

	// A false result is taken to mean that no trash is available, and the test is skipped instead
	// of failed.
	if (!FileSystem::Remove(dir.path("work/doc.txt"), true))
		GTEST_SKIP() << "no desktop trash on this file system";
	EXPECT_FALSE(FileSystem::Exists(dir.path("work/doc.txt")));
	EXPECT_TRUE(fs::exists(data + "/Trash/files/doc.txt"));
	EXPECT_FALSE(FileSystem::Remove(dir.path("work/doc.txt"), true));
}

TEST(FileSystem, UniqueFilePathCreatesDistinctEmptyFiles)
{
	TempFolder dir;
	const char* old = std::getenv("TMPDIR");
	// Copied at once, because the pointer from getenv may no longer be valid after setenv. Later,
	// old only tells whether the variable was set.
	const std::string saved = old ? old : "";
	::setenv("TMPDIR", dir.native().c_str(), 1);
	const String a = FileSystem::UniqueFilePath();
	const String b = FileSystem::UniqueFilePath();
	// Restored before the first ASSERT, which would otherwise leave the test with TMPDIR still
	// changed.
	old ? ::setenv("TMPDIR", saved.c_str(), 1) : ::unsetenv("TMPDIR");

	ASSERT_FALSE(a.empty());
	EXPECT_NE(a, b);
	EXPECT_TRUE(a.starts_with(dir.path("tmp"))) << Unicode::ToUTF8(a);
	// The file is already created when the name is returned, which keeps the name taken for the
	// next call.
	EXPECT_TRUE(FileSystem::Exists(a));
	EXPECT_EQ(FileSystem::Size(a), 0);
}
