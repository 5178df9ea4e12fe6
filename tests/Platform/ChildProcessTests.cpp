#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <Platform/Process/ChildProcess.hpp>

using tvl::platform::FindProgram;
using tvl::platform::RunProgram;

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
