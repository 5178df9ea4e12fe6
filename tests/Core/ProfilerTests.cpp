/*
 * Checks the profiler's frame rate, its warning about assets created and released in frame after
 * frame, and its draw statistics. A driver replaces the clock and the message box, so time moves
 * only when a test sets it and a warning is stored instead of shown. A frame reports its creations
 * and releases first and checks for churn last, where false means that the limit is reached. The
 * warning setting is taken up in init, so the configuration has to be loaded before that call.
 */
#include <gtest/gtest.h>
#include <Engine/Core/CConfig.hpp>
#include <Engine/Core/CProfiler.hpp>
#include "CoreTestSupport.hpp"

using namespace tvl;
using namespace tvl::coretest;

namespace
{
	struct DrivenProfiler
	{
		DrivenProfiler()
		{
			// Both callbacks hold this object's address, so a driver must stay where it was made;
			// a copy's profiler would still read the first one's clock.
			profiler.setClock([this] { return now; });
			profiler.setMessageBox([this](const String& text, const String& caption) { boxes.push_back({ text, caption }); });
		}

		// One frame as the frame update runs it: the drawing's counts, then the churn check.
		bool frame(bool create, bool release)
		{
			if (create)
				profiler.onAssetCreated();
			if (release)
				profiler.onAssetReleased();
			return profiler.checkAssetChurn();
		}

		CProfiler profiler;
		uint32 now = 0;
		std::vector<std::pair<String, String>> boxes;
	};
}

TEST(Profiler, FirstCallReportsOneThenEachWallSecondsCount)
{
	DrivenProfiler p;
	EXPECT_EQ(p.profiler.getFPS(), 0u);
	p.now = 5'000'000;
	p.profiler.countFrame();
	EXPECT_EQ(p.profiler.getFPS(), 1u);
	for (int i = 1; i < 60; ++i)
	{
		// The last of these frames comes at 59 * 16 = 944 ms, still inside the first second.
		p.now = 5'000'000 + uint32(i) * 16;
		p.profiler.countFrame();
	}
	EXPECT_EQ(p.profiler.getFPS(), 1u) << "the second is not over yet";
	p.now = 5'000'999;
	p.profiler.countFrame();
	EXPECT_EQ(p.profiler.getFPS(), 1u);
	// The second closes at exactly 1000 ms. 62 frames were counted from 0 to 1000 ms, and one of
	// the two at the ends is left out, which gives 61.
	p.now = 5'001'000;
	p.profiler.countFrame();
	EXPECT_EQ(p.profiler.getFPS(), 61u);
	p.now = 5'003'500;
	p.profiler.countFrame();
	EXPECT_EQ(p.profiler.getFPS(), 1u);
}

TEST(Profiler, SecondsAreCountedAcrossTheClocksWrap)
{
	DrivenProfiler p;
	// 256 ms before the 32-bit clock wraps. Unsigned subtraction still gives the right distance:
	// 0x10 - 0xFFFFFF00 is 272.
	p.now = 0xFFFFFF00u;
	p.profiler.countFrame();
	p.now = 0x00000010u;  // 272 ms later
	p.profiler.countFrame();
	p.now = 0x000002F0u;  // 1008 ms after the start
	p.profiler.countFrame();
	EXPECT_EQ(p.profiler.getFPS(), 2u);
}

TEST(Profiler, ChurnStopsOnExactlyTheThirtiethFrame)
{
	DrivenProfiler p;
	for (int i = 1; i <= 29; ++i)
		ASSERT_TRUE(p.frame(true, true)) << "frame " << i;
	EXPECT_TRUE(p.boxes.empty());
	EXPECT_FALSE(p.frame(true, true));
	ASSERT_EQ(p.boxes.size(), 1u);
	EXPECT_EQ(p.boxes[0].second, u"Tovel アセットエラー");
	EXPECT_EQ(p.boxes[0].first, u"アセットの生成と破棄を大量に繰り返しています。コードが間違っている可能性があります。この動作が意図的であり、アプリを終了させたくない場合は engine/config.ini の [Asset] bEnableWarning を false に設定してください。");
	// The histories were not shifted: the next check fails again.
	EXPECT_FALSE(p.profiler.checkAssetChurn());
}

TEST(Profiler, OneFrameWithoutAReleaseOrACreationStartsTheCountAgain)
{
	// A creation alone, a release alone, and neither. The 20 frames before the break must no
	// longer count, so another 29 pass and the 30th fails.
	for (const auto& [create, release] : { std::pair{ true, false }, std::pair{ false, true }, std::pair{ false, false } })
	{
		DrivenProfiler p;
		for (int i = 0; i < 20; ++i)
			ASSERT_TRUE(p.frame(true, true));
		ASSERT_TRUE(p.frame(create, release));
		for (int i = 1; i <= 29; ++i)
			ASSERT_TRUE(p.frame(true, true)) << "frame " << i << " after the break";
		EXPECT_FALSE(p.frame(true, true));
	}
}

TEST(Profiler, WarningSwitchedOffInTheConfigurationRunsOn)
{
	LoggedEngine e({ "zero" });
	e.logger().init();
	auto& config = *static_cast<CConfig*>(TovelEngine::GetConfig());
	config.setPath(e.folder.path("config.ini"));
	e.folder.write("config.ini", "[Asset]\nbEnableWarning = FALSE\n");
	ASSERT_TRUE(config.init());

	DrivenProfiler p;
	p.profiler.init();
	for (int i = 0; i < 100; ++i)
		ASSERT_TRUE(p.frame(true, true));
	EXPECT_TRUE(p.boxes.empty());

	e.folder.write("config.ini", "[Asset]\nbEnableWarning = maybe\n");
	ASSERT_TRUE(config.init());
	// A new profiler, because the first one took up the setting in its own init.
	DrivenProfiler q;
	q.profiler.init();
	for (int i = 0; i < 29; ++i)
		ASSERT_TRUE(q.frame(true, true));
	EXPECT_FALSE(q.frame(true, true)) << "an unreadable value means the warning is on";
}

TEST(Profiler, StatisticsAreThoseOfTheLastCompletedFrame)
{
	DrivenProfiler p;
	p.profiler.addDrawCallsDeferred(3);
	p.profiler.addDrawCallsForward(2);
	p.profiler.addDrawCalls2D(5);
	p.profiler.addDrawCalls2D(1);
	p.profiler.addFullScreenPasses(4);
	EXPECT_EQ(p.profiler.getStatistics(), ProfilerStatistics{});
	// endFrame publishes the counts gathered so far and starts again from zero. The 2D calls add
	// up: 5 + 1 = 6.
	p.profiler.endFrame();
	EXPECT_EQ(p.profiler.getStatistics(), (ProfilerStatistics{ 3, 2, 6, 4 }));
	p.profiler.addDrawCalls2D(9);
	EXPECT_EQ(p.profiler.getStatistics(), (ProfilerStatistics{ 3, 2, 6, 4 }));
	p.profiler.endFrame();
	EXPECT_EQ(p.profiler.getStatistics(), (ProfilerStatistics{ 0, 0, 9, 0 }));
}
