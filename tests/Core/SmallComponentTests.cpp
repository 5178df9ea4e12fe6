/*
 * Checks the random numbers, the choice of SSE and AVX levels, and the command line's arguments.
 * The SIMD tests hand made-up processor words to CSIMD before init and read the levels back from
 * the object and from the engine state; one test compares the real processor with /proc/cpuinfo
 * instead. The command line test starts this same program again as a child, and an environment
 * variable tells the test body which of the two it is running in.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <Engine/Core/CCommandLine.hpp>
#include <Engine/Core/CSIMD.hpp>
#include <Engine/Core/ITovelEngineState.hpp>
#include <Engine/Foundation/CRandom.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/NumberText.hpp>
#include "CoreTestSupport.hpp"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

using namespace tvl;
using namespace tvl::coretest;

TEST(Random, EngineMatchesTheReferenceValueFromTheDefaultSeed)
{
	DefaultRandomEngine engine;
	// Skips 9999 draws, so the value compared is the 10000th.
	engine.discard(9999);
	EXPECT_EQ(engine(), 3809585648u);
}

TEST(Random, EveryEngineIsSeededDifferently)
{
	CRandom a, b;
	EXPECT_NE(a.getEngine()(), b.getEngine()());
}

TEST(Random, BoundsHoldAndTheFullRangeIsTheRawDraw)
{
	DefaultRandomEngine engine;
	std::set<int32> seen;
	for (int i = 0; i < 2000; ++i)
	{
		// Both bounds belong to the range: 0 to 5 must yield six different values. Equal bounds
		// give that one value, and bounds in the wrong order are accepted.
		const int32 v = Random(engine, 0, 5);
		ASSERT_GE(v, 0);
		ASSERT_LE(v, 5);
		seen.insert(v);
		ASSERT_EQ(Random(engine, 5, 5), 5);
		const int32 r = Random(engine, 5, -3);
		ASSERT_GE(r, -3);
		ASSERT_LE(r, 5);
	}
	EXPECT_EQ(seen.size(), 6u);

	// The copy has the same state, so its next draw is the raw number the call turns into its
	// result. Adding 0x80000000 maps a draw of 0 to INT32_MIN and 0xFFFFFFFF to INT32_MAX.
	DefaultRandomEngine copy = engine;
	EXPECT_EQ(Random(engine, INT32_MIN, INT32_MAX), int32(copy() + 0x80000000u));

	LoggedEngine e({ "zero" });
	for (int i = 0; i < 100; ++i)
	{
		const int32 v = Random(-1, 1);
		ASSERT_TRUE(v >= -1 && v <= 1);
	}
}

TEST(SIMD, LevelsFromTheProcessorWords)
{
	// Bit positions in the processor's CPUID answers: the SSE ones and AVX in ECX of leaf 1, AVX2
	// in EBX of leaf 7.
	constexpr uint32 SSE3 = 1u << 0, SSE41 = 1u << 19, SSE42 = 1u << 20, AVX = 1u << 28, AVX2 = 1u << 5;
	struct Case
	{
		// In order: the highest leaf, the word of leaf 1, the word of leaf 7, and whether the OS
		// saves the AVX registers.
		CpuFeatureWords words;
		int32 sse, avx;
		std::vector<uint32> messages;
	};
	// A level is the version times ten, so 42 is SSE4.2, and the highest bit set decides. Each
	// level above the base logs a message of its own: 44, 45 and 46 for SSE 42, 41 and 30, then 47
	// and 48 for AVX 20 and 10. The base levels, 20 and 0, log nothing. With 0 as the highest leaf
	// not even leaf 1 counts, which leaves the base.
	const Case cases[] = {
		{ { 13, SSE3 | SSE41 | SSE42 | AVX, AVX2, true }, 42, 20, { 44, 47 } },
		{ { 13, SSE3 | SSE41 | AVX, 0, true }, 41, 10, { 45, 48 } },
		{ { 13, SSE3, 0, true }, 30, 0, { 46 } },
		{ { 13, 0, 0, true }, 20, 0, {} },
		// The OS does not save the AVX registers: no AVX level at all.
		{ { 13, SSE42 | AVX, AVX2, false }, 42, 0, { 44 } },
		// Leaf 7 is read only when it exists.
		{ { 6, SSE42 | AVX, AVX2, true }, 42, 10, { 44, 48 } },
		{ { 0, SSE42 | AVX, AVX2, true }, 20, 0, {} },
	};
	for (const Case& c : cases)
	{
		LoggedEngine e({ "zero" });
		e.logger().init();
		CSIMD simd;
		simd.setFeatureSource([&] { return c.words; });
		LogCapture logged;
		simd.init();
		EXPECT_EQ(simd.getSupportedSSE(), c.sse);
		EXPECT_EQ(simd.getCurrentSSE(), c.sse);
		EXPECT_EQ(TovelEngine::GetEngineState()->get(u"SIMD.CurrentAVX"), ToString(c.avx));
		EXPECT_EQ(logged.numbers(), c.messages);
	}
}

TEST(SIMD, ThisProcessorAgreesWithProcCpuinfo)
{
	std::ifstream cpuinfo("/proc/cpuinfo");
	std::string line;
	std::set<std::string> flags;
	while (std::getline(cpuinfo, line))
	{
		// True only for a line that starts with the word. The first processor's line is enough, so
		// the loop ends there.
		if (line.rfind("flags", 0) == 0)
		{
			std::istringstream words(line.substr(line.find(':') + 1));
			for (std::string w; words >> w;)
				flags.insert(w);
			break;
		}
	}
	if (flags.empty())
		GTEST_SKIP() << "no flags line in /proc/cpuinfo";
	// Linux lists SSE3 under the name "pni".
	const int32 sse = flags.count("sse4_2") ? 42 : flags.count("sse4_1") ? 41 : flags.count("pni") ? 30 : 20;
	const int32 avx = flags.count("avx2") ? 20 : flags.count("avx") ? 10 : 0;
	const SIMDLevels levels = SIMDLevelsFrom(ReadCpuFeatureWords());
	EXPECT_EQ(levels.sse, sse);
	EXPECT_EQ(levels.avx, avx);
}

TEST(SIMD, SettingsMayLowerTheLevelButNotRaiseIt)
{
	LoggedEngine e({ "zero" });
	e.logger().init();
	CSIMD simd;
	simd.setFeatureSource([] { return CpuFeatureWords{ 13, (1u << 20) | (1u << 28), 1u << 5, true }; });
	simd.init();
	ITovelEngineState* state = TovelEngine::GetEngineState();
	EXPECT_EQ(state->get(u"SIMD.CurrentSSE"), u"42");
	EXPECT_TRUE(state->setString(u"SIMD.CurrentSSE", u"30"));
	EXPECT_EQ(simd.getCurrentSSE(), 30);
	// A value above the supported 42, or one that is no number, is refused and leaves the 30 set
	// before in force.
	EXPECT_FALSE(state->setString(u"SIMD.CurrentSSE", u"50"));
	EXPECT_FALSE(state->setString(u"SIMD.CurrentSSE", u"sse"));
	EXPECT_EQ(simd.getCurrentSSE(), 30);
	EXPECT_EQ(simd.getSupportedSSE(), 42);
	EXPECT_TRUE(state->setString(u"SIMD.CurrentAVX", u"10"));
	EXPECT_FALSE(state->setString(u"SIMD.CurrentAVX", u"21"));
	EXPECT_EQ(state->get(u"SIMD.CurrentAVX"), u"10");
}

TEST(CommandLine, ChildSeesItsProgramPathAndUTF8Arguments)
{
	if (const char* out = std::getenv("TOVEL_CORE_CMDLINE_OUT"))
	{
		// The child: write what it was given, one argument a line.
		CCommandLine commandLine;
		std::ofstream file(out, std::ios::binary);
		for (const String& argument : commandLine.getArguments())
			file << Unicode::ToUTF8(argument) << "\n";
		EXPECT_EQ(&commandLine.getArguments(), &commandLine.getArguments());
		return;
	}
	TempFolder folder;
	const std::string out = folder.native("args.txt");
	const std::string self = Unicode::ToUTF8(FileSystem::ModulePath());
	// Limits the child to this one test; without it the child would run the whole program's tests.
	std::string filter = "--gtest_filter=CommandLine.ChildSeesItsProgramPathAndUTF8Arguments";
	// One argument has spaces and non-ASCII text, the other is empty and must still arrive: it is
	// the blank line at the end of the expected file.
	std::string arg1 = "日本語 の 引数", arg2 = "";
	std::vector<char*> argv = { const_cast<char*>(self.c_str()), filter.data(), arg1.data(), arg2.data(), nullptr };
	std::vector<std::string> env = { "TOVEL_CORE_CMDLINE_OUT=" + out };
	// Holds pointers into the strings of env and environ, which therefore have to stay unchanged
	// until the child is started. Like argv, the list must end with a null pointer.
	std::vector<char*> envp;
	for (std::string& s : env)
		envp.push_back(s.data());
	for (char** e = environ; *e; ++e)
		envp.push_back(*e);
	envp.push_back(nullptr);
	pid_t pid = 0;
	ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
	int status = 0;
	ASSERT_EQ(waitpid(pid, &status, 0), pid);
	ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
	EXPECT_EQ(folder.read("args.txt"), self + "\n" + filter + "\n" + arg1 + "\n\n");
}
