/*
 * Checks three things: the engine's life cycle, the exit-event bits together with the system's
 * frame update, and the pump loop used at shut-down. Exit events live in one process-wide atomic
 * value: reports add bits, and a check compares them with the mask and either clears them or
 * leaves them standing. The update cases build a whole engine, put its system into a chosen update
 * state by hand, run one frame and read back what changed. Observers and fakes here are plain
 * functions, so their results travel through file-level variables that each test must reset first.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>
#include <Engine/Core/CSystem.hpp>
#include <Engine/Core/ITovelNotifier.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Core/WinMain.hpp>
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Window/ITovelInput.hpp>
#include <Platform/Thread/WindowCalls.hpp>

using namespace tvl;

namespace
{
	// One entry per destroyed component, in the order of destruction. loggerAlive is sampled while
	// the callback runs, because afterwards every component is gone.
	struct DestroyRecord
	{
		int slot;
		bool loggerAlive;
	};
	// Outlives the single test, so a test that uses it has to clear it before the engine is built.
	std::vector<DestroyRecord> g_destroyed;

	void RecordDestroy(int slot)
	{
		g_destroyed.push_back({ slot, TovelEngine::GetLogger() != nullptr });
	}

	// The pending bits belong to the process, not to a CSystem object, so they are reset on both
	// sides of a test. A leftover Exit bit would make every later check fail.
	class ExitEventsTest : public ::testing::Test
	{
	protected:
		void SetUp() override { PendingExitEvents().store(0); }
		void TearDown() override { PendingExitEvents().store(0); }
	};
}

TEST(EngineObject, CreatesAllComponentsAndDeletesThemInReverseWithTheLoggerLast)
{
	g_destroyed.clear();
	{
		TovelEngine engine;
		EXPECT_EQ(g_engine, &engine);
		EXPECT_NE(TovelEngine::GetEngineState(), nullptr);
		EXPECT_NE(TovelEngine::GetLogger(), nullptr);
		EXPECT_NE(TovelEngine::GetSound(), nullptr);
		EXPECT_NE(TovelEngine::GetAddon(), nullptr);
		// Set while the engine is alive, so it is in place when the closing brace runs the
		// destructor.
		TovelEngine::DestroyObserver = &RecordDestroy;
	}
	// Otherwise engines in later tests would go on appending to g_destroyed.
	TovelEngine::DestroyObserver = nullptr;
	EXPECT_EQ(g_engine, nullptr);

	// Must stop the test on a mismatch, since the loop below indexes the vector up to
	// ComponentCount.
	ASSERT_EQ(g_destroyed.size(), std::size_t(TovelEngine::ComponentCount));
	for (int i = 0; i < TovelEngine::ComponentCount; ++i)
	{
		const DestroyRecord& record = g_destroyed[i];
		// Slots count down: the first record is ComponentCount - 1 and the last is 0.
		EXPECT_EQ(record.slot, TovelEngine::ComponentCount - 1 - i);
		// Every component but the settings registry (slot 0) goes while the logger still lives.
		EXPECT_EQ(record.loggerAlive, record.slot != 0) << "slot " << record.slot;
	}
}

TEST(ExitCheck, LogsTheFirstHitInPriorityOrder)
{
	using namespace ExitEvent;
	// A null line means that no text is expected for this pair of pending bits and mask.
	struct Case
	{
		uint32 pending, mask;
		const char16_t* line;
	};
	// Pending bits count only when the mask has them too, except Exit, which hits even with mask
	// 0. With Exit and CloseButton both pending and CloseButton in the mask, CloseButton is the
	// one named, so Exit ranks behind it.
	const Case cases[] = {
		{ 0, CloseButton | EscapeKey, nullptr },
		{ LeftClick, CloseButton | EscapeKey, nullptr },
		{ LeftClick, LeftClick, u"System::Update() : ExitEvent LeftClick" },
		{ CloseButton | EscapeKey, CloseButton | EscapeKey, u"System::Update() : ExitEvent CloseButton" },
		{ EscapeKey | AnyKey, CloseButton | EscapeKey, u"System::Update() : ExitEvent EscapeKey" },
		{ EscapeKey | AnyKey, AnyKey, u"System::Update() : ExitEvent AnyKey" },
		{ RightClick | Unfocus, Unfocus | RightClick, u"System::Update() : ExitEvent RightClick" },
		{ Unfocus, Unfocus, u"System::Update() : ExitEvent Unfocus" },
		{ Exit, 0, u"System::Update() : ExitEvent System::Exit() called" },
		{ Exit | CloseButton, CloseButton, u"System::Update() : ExitEvent CloseButton" },
		{ AnyKey | LeftClick, 0, nullptr },
	};
	for (const Case& c : cases)
	{
		const char16_t* line = ExitEventLogText(c.pending, c.mask);
		if (!c.line)
			EXPECT_EQ(line, nullptr) << std::hex << c.pending << " " << c.mask;
		else
			EXPECT_EQ(std::u16string_view(line ? line : u""), std::u16string_view(c.line)) << std::hex << c.pending << " " << c.mask;
	}
}

// Two reports of one event leave a single bit. The first half relies on LeftClick being outside
// the default mask: the check passes, moves the bit to the previous events and clears it. Once the
// mask contains LeftClick, the check fails and leaves the bit pending, so the second check fails
// as well.
TEST_F(ExitEventsTest, EventsOutsideTheMaskAreClearedOnceAndHitsStay)
{
	CSystem system;
	system.reportExitEvent(ExitEvent::LeftClick);
	system.reportExitEvent(ExitEvent::LeftClick);
	EXPECT_EQ(PendingExitEvents().load(), ExitEvent::LeftClick);

	EXPECT_TRUE(system.checkExitEvents());
	EXPECT_EQ(system.getPreviousEvents(), ExitEvent::LeftClick);
	EXPECT_EQ(PendingExitEvents().load(), 0u);

	system.setExitEvents(ExitEvent::LeftClick);
	system.reportExitEvent(ExitEvent::LeftClick);
	EXPECT_FALSE(system.checkExitEvents());
	EXPECT_FALSE(system.checkExitEvents());
	EXPECT_EQ(PendingExitEvents().load(), ExitEvent::LeftClick);
}

// Exit is final: later reports do not even add their bits, so the pending value stays exactly
// Exit.
TEST_F(ExitEventsTest, AfterExitReportsChangeNothingAndEveryCheckFails)
{
	CSystem system;
	system.exit();
	system.reportExitEvent(ExitEvent::CloseButton | ExitEvent::AnyKey);
	EXPECT_EQ(PendingExitEvents().load(), ExitEvent::Exit);
	for (int i = 0; i < 3; ++i)
		EXPECT_FALSE(system.checkExitEvents());
}

TEST_F(ExitEventsTest, NoReportIsLostWhileTheCheckClearsConcurrently)
{
	CSystem system;
	// With an empty mask no reported bit is a hit, so every check takes the clearing path that
	// races with the reports.
	system.setExitEvents(0);
	constexpr int Reports = 2000;
	std::atomic<int> observed{ 0 };
	std::atomic<bool> stop{ false };

	// The same thread runs the check and reads the previous events, so no other check can replace
	// them in between.
	std::thread checker([&] {
		while (!stop.load())
		{
			system.checkExitEvents();
			if (system.getPreviousEvents() & ExitEvent::RightClick)
				observed.fetch_add(1);
		}
	});

	bool lost = false;
	// Each report waits until it has been observed before the next one goes out. Without that wait
	// two reports could merge into one bit and the count would fall short.
	for (int i = 0; i < Reports && !lost; ++i)
	{
		// Other bits race the clearing too; only the one we wait for is counted.
		system.reportExitEvent(ExitEvent::RightClick | ExitEvent::AnyKey);
		// Turns a lost report into a failed expectation instead of an endless wait.
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		while (observed.load() < i + 1)
		{
			if (std::chrono::steady_clock::now() > deadline)
			{
				lost = true;
				break;
			}
			std::this_thread::yield();
		}
	}
	// Has to come before join(), because the checker loop ends only on this flag.
	stop.store(true);
	checker.join();
	EXPECT_FALSE(lost) << "a report was cleared without being read";
	EXPECT_GE(observed.load(), Reports);
}

TEST_F(ExitEventsTest, FirstUpdateAsksForTheSplashToCloseShowsTheWindowAndCountsAFrame)
{
	platform::SetWindowThread();
	TovelEngine engine;
	auto* system = static_cast<CSystem*>(TovelEngine::GetSystem());
	// State 1 makes the next update() the first one; it moves the state on to 2.
	system->setUpdateState(1);

	EXPECT_TRUE(system->update());
	EXPECT_EQ(system->getUpdateState(), 2);
	EXPECT_EQ(system->getFrameCount(), 1u);
	EXPECT_EQ(TovelEngine::GetNotifier()->getRequest(), static_cast<int32>(NotifierRequest::HideSplash));
	// The test serves the request itself. Until then the request value stays set; afterwards both
	// the request and the result read 0.
	ServiceNotifierRequest();
	EXPECT_EQ(TovelEngine::GetNotifier()->getRequest(), 0);
	EXPECT_EQ(TovelEngine::GetNotifier()->tryGetResult(), 0);
}

TEST_F(ExitEventsTest, TheFirstUpdateRunsTheExitCheck)
{
	platform::SetWindowThread();
	TovelEngine engine;
	auto* system = static_cast<CSystem*>(TovelEngine::GetSystem());
	system->setUpdateState(1);
	// Stored directly, without going through a report. EscapeKey is in the default mask, so
	// update() returns false, yet the frame is still counted.
	PendingExitEvents().store(ExitEvent::EscapeKey);
	EXPECT_FALSE(system->update());
	EXPECT_EQ(system->getFrameCount(), 1u);
	ServiceNotifierRequest();
}

namespace
{
	int g_pumpCalls = 0;
	// The number of the call that reports quit. Calls count from 1, so -1 never matches.
	int g_quitAt = 0;
	int FakePump()
	{
		++g_pumpCalls;
		return g_pumpCalls == g_quitAt ? 0 : 2;
	}
}

// The result counts the calls before quit: with quit at call 3, PumpUntilQuit returns 2 although
// the pump ran three times. Without a quit it stops after 16.
TEST(ShutDownPump, GivesUpAfterSixteenCallsWithoutQuitAndStopsAtQuit)
{
	g_pumpCalls = 0;
	g_quitAt = -1;
	EXPECT_EQ(PumpUntilQuit(&FakePump), 16);
	EXPECT_EQ(g_pumpCalls, 16);

	g_pumpCalls = 0;
	g_quitAt = 3;
	EXPECT_EQ(PumpUntilQuit(&FakePump), 2);
	EXPECT_EQ(g_pumpCalls, 3);
}

// The process entry of these tests is GoogleTest's; the engine's thread code still names the application.
void Main()
{
}

TEST_F(ExitEventsTest, TheFrameEndGivesTheApplicationItsStateBack)
{
	platform::SetWindowThread();
	TovelEngine engine;
	auto* system = static_cast<CSystem*>(TovelEngine::GetSystem());
	// State 2 is the one after the first update, so this runs an ordinary frame.
	system->setUpdateState(2);
	ITovelSprite& sprite = *TovelEngine::GetSprite();
	// Scales by 2 and moves by (5, 7), so a transform reset to identity would show in each value
	// compared below.
	const Mat3x2 scaled{ 2.0f, 0.0f, 0.0f, 2.0f, 5.0f, 7.0f };
	Mouse::SetTransform(scaled);
	sprite.setTransform(scaled);
	sprite.setBlendState(BlendState::Additive);
	sprite.setSamplerState(1, SamplerState::ClampPoint);
	sprite.setStencilValue(9);
	sprite.setCustomPixelShader(PixelShader());

	system->update();

	EXPECT_EQ(static_cast<CSpriteD3D11T&>(sprite).shaderMode(), SpriteShaderMode::CustomEnded) << "overlays go without the application's pixel shader";

	const Mat3x2 after = Mouse::GetTransform();
	EXPECT_EQ(after._11, 2.0f);
	EXPECT_EQ(after._22, 2.0f);
	EXPECT_EQ(after._31, 5.0f);
	EXPECT_EQ(after._32, 7.0f);
	EXPECT_EQ(sprite.getTransform()._31, 5.0f);
	EXPECT_EQ(sprite.getBlendState(), BlendState(BlendState::Additive));
	// Sampler slot 0 was never set here and must still hold its default, while slot 1 keeps the
	// value set above.
	EXPECT_EQ(sprite.getSamplerState(0), SamplerState(SamplerState::WrapLinear));
	EXPECT_EQ(sprite.getSamplerState(1), SamplerState(SamplerState::ClampPoint));
	EXPECT_EQ(sprite.getStencilValue(), 9);
}
