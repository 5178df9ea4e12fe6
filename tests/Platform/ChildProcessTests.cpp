#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <Platform/Process/Browser.hpp>
#include <Platform/Process/ChildProcess.hpp>
#include "support/ProcessSupport.hpp"
#include "support/TestSupport.hpp"

using tvl::platform::FindProgram;
using tvl::platform::ProgramOptions;
using tvl::platform::RunProgram;
using tvl::test::Ended;
using tvl::test::Within;
using namespace std::chrono_literals;

TEST(ChildProcess, ArgumentsGoAsTheyAreAndTheInputComesThroughAPipe)
{
	const std::string sh = FindProgram("sh");
	ASSERT_FALSE(sh.empty());
	EXPECT_EQ(sh.substr(sh.size() - 3), "/sh");
	EXPECT_TRUE(FindProgram("tovel-no-such-program").empty());

	// No shell reads the argument: its quotes and substitutions arrive as text.
	const auto run = RunProgram({ sh, "-c", "read line; printf '%s|%s|%s' \"$line\" \"$1\" \"$MARK\"; echo oops >&2; exit 3", "sh", "a b; $(x) `y` \"z\"" },
		"hello world\n", { "MARK=set" });
	ASSERT_TRUE(run.started);
	EXPECT_EQ(run.output, "hello world|a b; $(x) `y` \"z\"|set");
	EXPECT_EQ(run.errors, "oops\n");
	EXPECT_EQ(run.exitCode, 3);
}

TEST(ChildProcess, OnlyTheThreeStandardDescriptorsAreInherited)
{
	const int kept = ::open("/dev/null", O_RDONLY);
	ASSERT_GE(kept, 3);
	const std::string fd = std::to_string(kept);
	const auto run = RunProgram({ FindProgram("sh"), "-c", "[ -e /proc/self/fd/" + fd + " ] && echo open || echo closed" }, "");
	::close(kept);
	EXPECT_EQ(run.output, "closed\n");
	EXPECT_EQ(run.exitCode, 0);
}

// What a program holds is what it was handed, under the numbers it was promised, and it starts in the folder
// it was given, whatever that folder's name holds.
TEST(ChildProcess, HandedDescriptorsAndTheWorkingFolderAreAllItGets)
{
	tvl::test::TempFolder dir;
	dir.write("a*b ?[x]/first", "one");
	dir.write("second", "two");
	const int stray = ::open(dir.native("second").c_str(), O_RDONLY);
	const int first = ::open(dir.native("a*b ?[x]/first").c_str(), O_RDONLY | O_CLOEXEC);
	const int second = ::open(dir.native("second").c_str(), O_RDONLY | O_CLOEXEC);
	const int folder = ::open(dir.native("a*b ?[x]").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_GE(stray, 0);
	ProgramOptions options;
	options.descriptors = { second, first };
	options.workingFolder = folder;
	// ls holds one more, the folder it lists, under the lowest free number.
	const auto run = RunProgram({ FindProgram("sh"), "-c", "cat <&3; cat <&4; pwd -P; exec ls /proc/self/fd" }, "", options);
	for (const int fd : { stray, first, second, folder })
		::close(fd);
	EXPECT_EQ(run.exitCode, 0) << run.errors;
	EXPECT_EQ(run.output, "twoone" + std::filesystem::canonical(dir.native("a*b ?[x]")).string() + "\n0\n1\n2\n3\n4\n5\n");
}

TEST(ChildProcess, AProgramThatMakesNoProgressIsEndedAndOneThatDoesIsNot)
{
	tvl::test::TempFolder dir;
	struct Case
	{
		const char* what;
		std::string script;
		std::chrono::milliseconds limit;
		bool stalled;
	};
	const Case cases[] = {
		{ "silent", "echo started; exec sleep 60", 300ms, true },
		// Output on a pipe, or writing to a file of its own, is progress for as long as it goes on.
		{ "talking", "for i in $(seq 40); do echo $i; sleep 0.05; done", 2000ms, false },
		{ "writing", "for i in $(seq 40); do echo $i >> '" + dir.native("log") + "'; sleep 0.05; done", 2000ms, false },
	};
	for (const Case& k : cases)
	{
		ProgramOptions options;
		options.stallLimit = k.limit;
		const auto start = std::chrono::steady_clock::now();
		const auto run = RunProgram({ FindProgram("sh"), "-c", k.script }, "", options);
		EXPECT_TRUE(run.started) << k.what;
		EXPECT_EQ(run.stalled, k.stalled) << k.what;
		EXPECT_EQ(run.exitCode, k.stalled ? -1 : 0) << k.what;
		if (k.stalled)
		{
			EXPECT_EQ(run.output, "started\n");
			EXPECT_LT(std::chrono::steady_clock::now() - start, 30s) << k.what;
		}
	}
	std::string lines;
	for (int i = 1; i <= 40; ++i)
		lines += std::to_string(i) + "\n";
	EXPECT_EQ(dir.read("log"), lines);
}

// A process killed while its program runs takes the program with it.
TEST(ChildProcess, AProgramEndsWithTheProcessThatStartedIt)
{
	tvl::test::TempFolder dir;
	const std::string pidFile = dir.native("pid");
	const pid_t caller = ::fork();
	ASSERT_GE(caller, 0);
	if (caller == 0)
	{
		RunProgram({ FindProgram("sh"), "-c", "echo $$ > '" + pidFile + "'.new && mv '" + pidFile + "'.new '" + pidFile + "' && exec sleep 60" }, "");
		::_exit(0);
	}
	pid_t program = 0;
	EXPECT_TRUE(Within(20s, [&] {
		std::ifstream in(pidFile);
		return bool(in >> program);
	}));
	::kill(caller, SIGKILL);
	int status = 0;
	::waitpid(caller, &status, 0);
	ASSERT_GT(program, 0);
	EXPECT_TRUE(Within(10s, [&] { return Ended(program); })) << program;
	if (!Ended(program))
		::kill(program, SIGKILL);
}

// The browser's opener, looked up on PATH, holds the standard three and nothing of the engine's.
TEST(ChildProcess, TheBrowsersOpenerGetsNoDescriptorOfTheEngine)
{
	tvl::test::TempFolder dir;
	dir.write("bin/xdg-open", "#!/bin/sh\nexec ls /proc/self/fd > '" + dir.native("fds") + "'\n");
	std::filesystem::permissions(dir.native("bin/xdg-open"), std::filesystem::perms::owner_all);
	const int stray = ::open("/dev/null", O_RDONLY);
	int pipe[2];
	ASSERT_EQ(::pipe(pipe), 0);
	const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
	::setenv("PATH", (dir.native("bin") + ":" + path).c_str(), 1);
	EXPECT_TRUE(tvl::platform::OpenInBrowser("https://example.com/", 5000));
	::setenv("PATH", path.c_str(), 1);
	for (const int fd : { stray, pipe[0], pipe[1] })
		::close(fd);
	EXPECT_EQ(dir.read("fds"), "0\n1\n2\n3\n");
}

TEST(ChildProcess, APeerThatReadsNothingOrWritesMuchDoesNotStopTheCaller)
{
	struct Case
	{
		const char* what;
		std::vector<std::string> arguments;
		std::string input;
		std::size_t limit;
		std::size_t kept;
	};
	const Case cases[] = {
		// Its input is closed unread while it goes on: the write fails and no SIGPIPE ends this process.
		{ "unread input", { FindProgram("sh"), "-c", "exec 0<&-; sleep 0.3" }, std::string(1 << 20, 'x'), 1000, 0 },
		// More output than is kept is read to its end, so the program is not left blocked on a full pipe.
		{ "output past the limit", { FindProgram("head"), "-c", "300000", "/dev/zero" }, "", 1000, 1000 },
	};
	for (const Case& k : cases)
	{
		const auto run = RunProgram(k.arguments, k.input, {}, k.limit);
		ASSERT_TRUE(run.started) << k.what;
		EXPECT_EQ(run.exitCode, 0) << k.what;
		EXPECT_EQ(run.output.size(), k.kept) << k.what;
	}

	const auto missing = RunProgram({ "/nonexistent/tovel-program" }, "input");
	EXPECT_FALSE(missing.started);
	EXPECT_EQ(missing.startError, ENOENT);
}
