/*
 * Provokes failures while files are saved and checks what the disk and the log show afterwards.
 * The fault tests arm one fault in an inner scope, run a writer there, and look at the results
 * once that scope has ended, so whatever the destructors do or log is included. FileReplacement,
 * the archive save and the tools must leave an older target untouched on failure, while
 * BinaryWriter and TextWriter write in place and owe one log line instead. Expected log lines are
 * compared as exact text, so a message reworded in the engine has to be changed here too.
 */
#include <gtest/gtest.h>
#include <grp.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <Platform/File/File.hpp>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileArchive.hpp>
#include <Engine/Foundation/FileReplacement.hpp>
#include <Engine/Foundation/TextWriter.hpp>
#include <TvaPacker.hpp>
#include "FileTestSupport.hpp"
#include "support/FaultyFiles.hpp"

// POSIX leaves this declaration to the program; the spawned tools get the test's own environment
// through it.
extern char** environ;

using namespace tvl;
using tvl::test::FileSizeLimit;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
namespace faulty = tvl::test::faulty;
namespace fs = std::filesystem;

namespace
{
	enum class Fault
	{
		FullDisk,   // writes past 1 KiB fail with EFBIG
		CloseFails, // close() of the written file reports EIO
		SyncFails,  // fsync() of the file reports EIO
	};

	const char* NameOf(Fault f)
	{
		return f == Fault::FullDisk ? "full disk" : f == Fault::CloseFails ? "close fails" : "sync fails";
	}

	// The fault, for the files whose path holds the name, while it lives.
	class Armed
	{
	public:
		// The name selects the file for the close and sync faults. The size limit takes no name,
		// so it is not tied to one file. m_scope is constructed before this body runs, so it
		// already exists when a fault is armed.
		Armed(Fault fault, const std::string& name)
		{
			switch (fault)
			{
			case Fault::FullDisk:
				m_limit = std::make_unique<FileSizeLimit>(1024);
				EXPECT_TRUE(m_limit->active());
				break;
			case Fault::CloseFails: faulty::FailCloseOfWritten(name); break;
			case Fault::SyncFails: faulty::FailSync(name); break;
			}
		}

	private:
		faulty::Scope m_scope;
		std::unique_ptr<FileSizeLimit> m_limit;
	};

	// Sorted, because a directory iterator promises no order. Comparing the whole listing also
	// catches a leftover part file under whatever name it has.
	std::vector<std::string> Listing(const TempFolder& dir, const std::string& sub = "")
	{
		std::vector<std::string> names;
		for (const auto& e : fs::directory_iterator(dir.native(sub)))
			names.push_back(e.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	}

	std::string SaveFailure(const TempFolder& dir, const std::string& name, const char* step, int error)
	{
		return "ファイル \"" + dir.native(name) + "\" を保存できませんでした (" + step + ": " + std::strerror(error) + ")";
	}

	// lstat reports a link itself, not its target. The mask drops the file type and keeps the
	// permission, setuid, setgid and sticky bits. A path that cannot be read gives 0, which equals
	// no mode expected here.
	mode_t ModeOf(const std::string& path)
	{
		struct stat st{};
		::lstat(path.c_str(), &st);
		return st.st_mode & 07777;
	}

	// 65536 bytes, 64 times the 1024-byte limit, so writing it whole must run into FullDisk.
	const std::string Payload(64 * 1024, 'n');
}

TEST(FileReplacement, AFailedWriteSyncOrCloseKeepsTheOlderFileLeavesNoPartAndLogsOneLine)
{
	// GiveUp lets the replacement be destroyed without a commit; CloseThenCommit closes the writer
	// first, so the commit meets an error that has already happened.
	enum class End { Commit, GiveUp, CloseThenCommit };
	struct Case
	{
		Fault fault;
		End end;
		const char* step;
		int error;
	};
	const Case cases[] = {
		{ Fault::FullDisk, End::Commit, "書き込み", EFBIG },
		// An encoder that stops at its first failed write gives up: the failure is still heard of.
		{ Fault::FullDisk, End::GiveUp, "書き込み", EFBIG },
		{ Fault::CloseFails, End::Commit, "クローズ", EIO },
		// A writer closed by its user before the commit still fails the commit.
		{ Fault::CloseFails, End::CloseThenCommit, "クローズ", EIO },
		{ Fault::SyncFails, End::Commit, "同期", EIO },
	};
	for (const Case& c : cases)
		for (const bool older : { true, false })
		{
			SCOPED_TRACE(std::string(NameOf(c.fault)) + (older ? ", older file" : ", new file") + ", end " + std::to_string(int(c.end)));
			TempFolder dir;
			if (older)
				dir.write("t.bin", "older file");
			// Outlives the block below, so a line logged by the replacement's destructor is still
			// captured.
			LogCapture log;
			{
				// Armed before the file is opened and, by reverse destruction, lifted after the
				// replacement is gone: a close done in its destructor still meets the fault.
				Armed armed(c.fault, "t.bin");
				detail::FileReplacement file(dir.path("t.bin"));
				ASSERT_TRUE(file.isOpen());
				// The result is not checked, because the failure has to surface through the commit
				// or the destructor.
				file.writer().write(Payload.data(), uint32(Payload.size()));
				if (c.end == End::CloseThenCommit)
				{
					EXPECT_FALSE(file.writer().close());
				}
				if (c.end != End::GiveUp)
				{
					EXPECT_FALSE(file.commit());
				}
			}
			// One line in total, even for CloseThenCommit, where both close() and commit() return
			// false.
			EXPECT_EQ(log.texts().size(), 1u);
			EXPECT_EQ(log.countText(LogLevel::Fail, SaveFailure(dir, "t.bin", c.step, c.error)), 1u);
			EXPECT_TRUE(log.messages().empty());
			// Without an older file the folder must end up empty: neither a partial target nor a
			// part file.
			EXPECT_EQ(Listing(dir), older ? std::vector<std::string>{ "t.bin" } : std::vector<std::string>{});
			if (older)
			{
				EXPECT_TRUE(dir.read("t.bin") == "older file");
			}
		}
}

TEST(FileReplacement, ACompleteFileTakesThePlaceAndAnEarlierPartFileIsLeftAlone)
{
	TempFolder dir;
	dir.write("t.bin", "older file");
	// What a killed save left: never reused, never removed.
	dir.write("t.bin.part", "killed");
	LogCapture log;
	{
		detail::FileReplacement file(dir.path("t.bin"));
		ASSERT_TRUE(file.isOpen());
		// The name t.bin.part is taken by the killed save, so the next free one is used.
		EXPECT_EQ(file.path(), dir.path("t.bin.part2"));
		ASSERT_EQ(file.writer().write(Payload.data(), uint32(Payload.size())), Payload.size());
		EXPECT_TRUE(file.commit());
		// A replacement commits once. The second call returns false but logs nothing, as the empty
		// log below shows.
		EXPECT_FALSE(file.commit());
	}
	EXPECT_TRUE(log.texts().empty());
	EXPECT_TRUE(dir.read("t.bin") == Payload);
	EXPECT_EQ(dir.read("t.bin.part"), "killed");
	// t.bin.part2 is gone, having become t.bin.
	EXPECT_EQ(Listing(dir), (std::vector<std::string>{ "t.bin", "t.bin.part" }));
}

TEST(FileReplacement, TheReplacedFileKeepsItsModeAndALinkStaysALink)
{
	TempFolder dir;
	// True when the file opened, all three bytes were taken and the commit succeeded; the chain
	// stops at the first step that fails.
	const auto replace = [&](const std::string& name) {
		detail::FileReplacement file(dir.path(name));
		return file.isOpen() && file.writer().write("new", 3) == 3 && file.commit();
	};

	for (const mode_t mode : { mode_t(0600), mode_t(0640), mode_t(0755) })
	{
		dir.write("m.bin", "old");
		// chmod is not subject to the umask, so the old file has exactly this mode. Three
		// different modes rule out a match with one fixed default for new files.
		ASSERT_EQ(::chmod(dir.native("m.bin").c_str(), mode), 0);
		ASSERT_TRUE(replace("m.bin"));
		EXPECT_EQ(ModeOf(dir.native("m.bin")), mode) << std::oct << mode;
		EXPECT_EQ(dir.read("m.bin"), "new");
	}

	// A relative link into another folder, and one that leads to no file yet.
	dir.write("real/target.txt", "old");
	fs::create_symlink("real/target.txt", dir.native("link.txt"));
	// The target does not exist yet: saving through the link has to create real/later.txt rather
	// than replace the link with a plain file.
	fs::create_symlink("real/later.txt", dir.native("dangling.txt"));
	for (const auto& [link, file] : { std::pair{ "link.txt", "real/target.txt" }, std::pair{ "dangling.txt", "real/later.txt" } })
	{
		ASSERT_TRUE(replace(link)) << link;
		EXPECT_TRUE(fs::is_symlink(dir.native(link))) << link;
		EXPECT_EQ(dir.read(file), "new") << link;
	}
	EXPECT_EQ(Listing(dir), (std::vector<std::string>{ "dangling.txt", "link.txt", "m.bin", "real" }));
	// The folder the links lead to is listed as well, since a part file could be left there
	// instead of beside the link.
	EXPECT_EQ(Listing(dir, "real"), (std::vector<std::string>{ "later.txt", "target.txt" }));
}

TEST(FileReplacement, AFolderOrAPipeAtThePathIsRefusedAndStays)
{
	TempFolder dir;
	dir.write("folder.bin/inside", "x");
	// A plain open of a pipe for writing waits for a reader, and there is none here, so a refusal
	// that came too late would hang the test.
	ASSERT_EQ(::mkfifo(dir.native("pipe.bin").c_str(), 0644), 0);
	for (const char* name : { "folder.bin", "pipe.bin" })
	{
		LogCapture log;
		detail::FileReplacement file(dir.path(name));
		EXPECT_FALSE(file.isOpen()) << name;
		EXPECT_FALSE(file.commit()) << name;
		// Counted after both calls: the refused open reports one numbered message, and the commit
		// that follows adds no second one.
		ASSERT_EQ(log.messages().size(), 1u) << name;
		EXPECT_EQ(log.messages()[0].number, 14u);
		EXPECT_EQ(log.messages()[0].args, dir.native(name));
	}
	EXPECT_EQ(dir.read("folder.bin/inside"), "x");
	EXPECT_TRUE(fs::is_fifo(dir.native("pipe.bin")));
	EXPECT_EQ(Listing(dir), (std::vector<std::string>{ "folder.bin", "pipe.bin" }));
}

namespace
{
	// Runs the check as an unprivileged user: root may write any file, so a child process drops to
	// "nobody". The check's result is its exit code (0 passes); -1 when no such process could be had.
	int RunUnprivileged(const TempFolder& dir, const std::function<int()>& check)
	{
		// An ordinary user is already bound by the file modes, so the check runs directly in this
		// process.
		if (::geteuid() != 0)
			return check();
		constexpr uid_t Nobody = 65534;
		// The files go to the new user, so that the owner bits of their modes decide. lchown
		// changes a link itself, not its target. The iterator does not visit the top folder, which
		// is why it gets its own chown below.
		for (const auto& e : fs::recursive_directory_iterator(dir.native()))
			::lchown(e.path().c_str(), Nobody, Nobody);
		if (::chown(dir.native().c_str(), Nobody, Nobody) != 0)
			return -1;
		// The child works on a copy of the memory: variables the check changes are lost to the
		// parent, and a gtest failure recorded there would be too. The exit code is all that comes
		// back.
		const pid_t pid = ::fork();
		if (pid < 0)
			return -1;
		if (pid == 0)
		{
			// Groups and gid go first, because changing them needs the privilege that setuid gives
			// up. setuid(0) must then fail, proving that root cannot be regained, and access()
			// makes sure the new user can reach the folder. Exit code 100 stands for a failed
			// setup, so a check must not return it.
			if (::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0 || ::setuid(Nobody) != 0 || ::geteuid() != Nobody
				|| ::setuid(0) == 0 || ::access(dir.native().c_str(), W_OK | X_OK) != 0)
				::_exit(100);
			::_exit(check());
		}
		int status = 0;
		if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) == 100)
			return -1;
		return WEXITSTATUS(status);
	}
}

TEST(FileReplacement, AFileTheProgramMayNotWriteIsRefusedAsAnInPlaceOpenRefusesIt)
{
	TempFolder dir;
	dir.write("ro.txt", "old");
	dir.write("wo.bin", "old");
	ASSERT_EQ(::chmod(dir.native("ro.txt").c_str(), 0444), 0);
	// Writable but not readable by its owner: still replaced, mode and all.
	ASSERT_EQ(::chmod(dir.native("wo.bin").c_str(), 0200), 0);
	dir.write("wo2.bin", "old");
	ASSERT_EQ(::chmod(dir.native("wo2.bin").c_str(), 0200), 0);

	const int result = RunUnprivileged(dir, [&] {
		// One bit for each check that failed, to fit an exit code: 5 is 1 + 4, meaning ro.txt was
		// not refused as expected and wo.bin could not be replaced. The highest sum, 15, stays
		// clear of 100.
		int failed = 0;
		{
			// Cleared so that an EACCES left by an earlier call cannot pass for the refusal's own.
			errno = 0;
			// Renaming over a file needs write permission on the folder, not on the file, so the
			// rename alone would not refuse ro.txt.
			detail::FileReplacement file(dir.path("ro.txt"));
			if (file.isOpen() || errno != EACCES)
				failed |= 1;
		}
		if (BinaryWriter(dir.path("ro.txt")).isOpened())
			failed |= 2;
		{
			detail::FileReplacement file(dir.path("wo.bin"));
			if (!file.isOpen() || file.writer().write("new", 3) != 3 || !file.commit())
				failed |= 4;
		}
		{
			// The same through the platform's own steps, which sync the closed part file by name.
			std::string part;
			// Gives the descriptor and stores the part file's name in part; the name is needed
			// again once the descriptor is closed.
			const int fd = platform::CreatePartFile(dir.native("wo2.bin"), part);
			if (fd < 0 || platform::WriteFile(fd, "new", 3) != 3 || !platform::CloseFile(fd)
				|| !platform::ReplaceWithPartFile(part, dir.native("wo2.bin"), platform::PartSync::Always))
				failed |= 8;
		}
		return failed;
	});
	if (result < 0)
		GTEST_SKIP() << "no unprivileged process could be made here";
	EXPECT_EQ(result & 1, 0) << "the part-file writer took a read-only file";
	EXPECT_EQ(result & 2, 0) << "the in-place writer took a read-only file";
	EXPECT_EQ(result & 4, 0) << "a write-only file could not be replaced";
	EXPECT_EQ(result & 8, 0) << "a write-only part file could not be synced by name";
	EXPECT_EQ(dir.read("ro.txt"), "old");
	EXPECT_EQ(ModeOf(dir.native("ro.txt")), 0444u);
	for (const char* name : { "wo.bin", "wo2.bin" })
	{
		EXPECT_EQ(dir.read(name), "new") << name;
		EXPECT_EQ(ModeOf(dir.native(name)), 0200u) << name;
	}
	EXPECT_EQ(Listing(dir), (std::vector<std::string>{ "ro.txt", "wo.bin", "wo2.bin" }));
}

TEST(FileWriters, AFailedWriteOrCloseIsLoggedOnceNamingTheFile)
{
	// The writer's own answer where it gives one.
	using Write = std::function<std::optional<bool>(const String& path)>;
	struct Kind
	{
		const char* name;
		Write write;
	};
	const Kind kinds[] = {
		{ "BinaryWriter close()", [](const String& path) -> std::optional<bool> {
			 BinaryWriter w(path);
			 w.write(Payload.data(), uint32(Payload.size()));
			 // A write after the first failure must not log a second line.
			 w.write("more", 4);
			 return w.close();
		 } },
		// The last copy closes the file: its failure is told all the same.
		{ "BinaryWriter's last copy", [](const String& path) -> std::optional<bool> {
			 BinaryWriter w(path);
			 // Both share one open file. Locals are destroyed in reverse order, so copy goes first
			 // and w is the last one, which closes the file.
			 BinaryWriter copy = w;
			 copy.write(Payload.data(), uint32(Payload.size()));
			 return std::nullopt;
		 } },
		// TextWriter's close is void: the line is how a program hears of it.
		{ "TextWriter", [](const String& path) -> std::optional<bool> {
			 TextWriter w(path);
			 w.write(String(Payload.size(), u'n'));
			 w.writeln(u"more");
			 w.close();
			 return std::nullopt;
		 } },
	};
	struct Case
	{
		Fault fault;
		const char* line; // after the file's name
		int error;
	};
	const Case cases[] = {
		{ Fault::FullDisk, "\" に書き込めませんでした (", EFBIG },
		{ Fault::CloseFails, "\" を閉じるときに書き込みが失われました (", EIO },
	};
	for (const Kind& k : kinds)
		for (const Case& c : cases)
		{
			SCOPED_TRACE(std::string(k.name) + ", " + NameOf(c.fault));
			TempFolder dir;
			dir.write("w.txt", "older");
			LogCapture log;
			std::optional<bool> answer;
			{
				Armed armed(c.fault, "w.txt");
				// The writer is created and destroyed inside this call, so a close in its
				// destructor happens while the fault is armed.
				answer = k.write(dir.path("w.txt"));
			}
			if (answer)
			{
				EXPECT_FALSE(*answer);
			}
			// The prefix is BinaryWriter for all three kinds, TextWriter included.
			const std::string line = "BinaryWriter: ファイル \"" + dir.native("w.txt") + c.line + std::strerror(c.error) + ")";
			EXPECT_EQ(log.texts().size(), 1u);
			EXPECT_EQ(log.countText(LogLevel::Fail, line), 1u) << line;
		}
}

TEST(FileWriters, WritesThatSucceedTellNothingAndOpenStillTruncates)
{
	TempFolder dir;
	dir.write("b.bin", "a longer older file");
	dir.write("t.txt", "a longer older file");
	LogCapture log;
	BinaryWriter b(dir.path("b.bin"));
	EXPECT_EQ(b.write("new", 3), 3u);
	EXPECT_TRUE(b.close());
	// Closing a closed writer repeats the success and logs nothing.
	EXPECT_TRUE(b.close());
	TextWriter t(dir.path("t.txt"));
	t.write(u"new");
	t.close();
	EXPECT_TRUE(log.texts().empty());
	EXPECT_EQ(dir.read("b.bin"), "new");
	// TextWriter begins the file with the UTF-8 byte order mark, EF BB BF. The hex escape ends
	// before the n, which is no hex digit.
	EXPECT_EQ(dir.read("t.txt"), "\xEF\xBB\xBFnew");
}

TEST(EngineArchiveFile, IsWrittenWholeOrNotAtAll)
{
	const std::vector<tools::TvaEntry> entries = { { u"big", ByteArray(Payload.begin(), Payload.end()) }, { u"small", ByteArray(3, 's') } };
	for (const Fault fault : { Fault::FullDisk, Fault::CloseFails, Fault::SyncFails })
	{
		SCOPED_TRACE(NameOf(fault));
		TempFolder dir;
		dir.write("a.tva", "older archive");
		bool saved;
		{
			Armed armed(fault, "a.tva");
			saved = tools::SaveTva(entries, dir.path("a.tva"));
		}
		EXPECT_FALSE(saved);
		EXPECT_TRUE(dir.read("a.tva") == "older archive");
		EXPECT_EQ(Listing(dir), std::vector<std::string>{ "a.tva" });
	}
	// The same entries saved with no fault armed, to show that the failures above came from the
	// faults and not from the data.
	TempFolder dir;
	dir.write("a.tva", "older archive");
	ASSERT_TRUE(tools::SaveTva(entries, dir.path("a.tva")));
	FileArchive archive(dir.path("a.tva"));
	ASSERT_TRUE(archive.isOpened());
	EXPECT_EQ(archive.load(u"small").size(), 3);
	EXPECT_EQ(archive.load(u"big").size(), int64(Payload.size()));
}

TEST(EngineArchiveFile, TheToolsFailOnAFullDiskAndLeaveTheOlderFile)
{
	TempFolder dir;
	dir.write("in.bin", Payload);
	const std::string tools = std::string(TOVEL_TEST_BIN_DIR) + "/../tools/";
	// The running test program serves as the input for creditlist.
	const std::string self = fs::read_symlink("/proc/self/exe").string();
	// The arguments are taken by value because argv needs writable char pointers, which stay valid
	// as long as this copy lives. Gives the exit code, or -1 when the tool could not be started or
	// did not exit normally.
	const auto run = [&](std::vector<std::string> args) {
		std::vector<char*> argv;
		for (std::string& a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		pid_t pid;
		if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
			return -1;
		int status = 0;
		::waitpid(pid, &status, 0);
		return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
	};
	struct Tool
	{
		std::vector<std::string> args;
		std::string output;
		bool runWhole; // the build itself runs the credit list whole, and it takes seconds
	};
	const Tool cases[] = {
		{ { tools + "tvapack", dir.native("out.tva"), dir.native("in.bin") }, "out.tva", true },
		{ { tools + "creditlist", self, dir.native("credits.txt") }, "credits.txt", false },
	};
	for (const Tool& t : cases)
	{
		SCOPED_TRACE(t.args[0]);
		dir.write(t.output, "older");
		int code;
		{
			// Inherited by the tool: its writes past 1 KiB fail.
			Armed full(Fault::FullDisk, t.output);
			code = run(t.args);
		}
		EXPECT_NE(code, 0);
		EXPECT_TRUE(dir.read(t.output) == "older");
		std::vector<std::string> expected = { "in.bin", t.output };
		// Listing is sorted, so this must be too: out.tva comes after in.bin, but credits.txt
		// before it.
		std::sort(expected.begin(), expected.end());
		EXPECT_EQ(Listing(dir), expected);
		if (t.runWhole)
		{
			ASSERT_EQ(run(t.args), 0);
			// The whole output is larger than 1 KiB, so the limited run above could not have
			// completed it.
			EXPECT_GT(dir.read(t.output).size(), 1024u);
		}
		// Otherwise out.tva would turn up in the listing of the next case.
		fs::remove(dir.native(t.output));
	}
}
