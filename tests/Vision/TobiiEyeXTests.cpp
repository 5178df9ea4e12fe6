/*
 * Tests the eye tracker wrapper against a fake client library that records the calls made to it
 * and can be told to fail at a named function. The wrapper loads the fake as if it were the real
 * client, and Controls calls into the same library to raise connection changes, samples and
 * presence events. These are stored as they arrive and become visible after update(), from where
 * getState() reads them. Start has to come before a connection event for data to flow.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <optional>
#include <Engine/Vision/CTobiiEyeX.hpp>
#include "FakeRuntime.hpp"
#include "VisionTestSupport.hpp"
#include "fakes/FakeEyeX.hpp"

using namespace tvl;
using namespace tvl::visiontest;

namespace
{
	constexpr const char* LibraryName = "engine/dll/TobiiEyeX/Tobii.EyeX.Client.dll";

	// Opens the library by the same path as the wrapper. The loader gives one shared copy for a
	// file already loaded, so events raised here reach the handlers the wrapper registered.
	struct Controls
	{
		explicit Controls(const std::string& path)
		{
			void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
			// dlsym returns an untyped pointer, so each signature written here has to match the
			// fake's exported function exactly; the compiler cannot check it.
			connect = reinterpret_cast<void (*)(int32_t)>(dlsym(h, "FakeEyeX_Connect"));
			send = reinterpret_cast<void (*)(const FakeEyeXSample*)>(dlsym(h, "FakeEyeX_Send"));
			presence = reinterpret_cast<void (*)(int32_t)>(dlsym(h, "FakeEyeX_Presence"));
			flood = reinterpret_cast<void (*)(int, int)>(dlsym(h, "FakeEyeX_Flood"));
			join = reinterpret_cast<void (*)()>(dlsym(h, "FakeEyeX_Join"));
			handle = h;
		}
		~Controls() { dlclose(handle); }
		void* handle;
		void (*connect)(int32_t);
		void (*send)(const FakeEyeXSample*);
		void (*presence)(int32_t);
		void (*flood)(int, int);
		void (*join)();
	};

	class TobiiEyeX : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(eyex->init()); }

		// The order of these members is needed: the library override must be in place before the
		// wrapper loads it. Destruction runs in reverse, so the wrapper shuts down while the fake
		// and the log still exist. The optional lets a test destroy the wrapper early.
		LoggedEngine engine;
		FakeRuntime<FakeEyeX> fake{ LibraryName, TOVEL_FAKE_EYEX, "FakeEyeX_State" };
		Controls controls{ TOVEL_FAKE_EYEX };
		std::optional<CTobiiEyeX> eyex{ std::in_place };
	};

	FakeEyeXSample Sample(double timestamp, double leftX)
	{
		FakeEyeXSample s;
		s.hasEye = s.hasGaze = s.hasFixation = true;
		s.eye.Timestamp = timestamp;
		s.eye.HasLeftEyePosition = 1;
		s.eye.LeftEyeX = leftX;
		s.eye.LeftEyeYNormalized = 0.5;
		s.eye.RightEyeZ = 600.0;
		s.gaze.Timestamp = timestamp;
		// The fractions tell truncation from rounding: 100.9 must become 100, and -20.7 must
		// become -20, where rounding or flooring would give -21.
		s.gaze.X = 100.9;
		s.gaze.Y = -20.7;
		s.fixation.Timestamp = timestamp;
		s.fixation.X = 300.2;
		s.fixation.Y = 40.99;
		return s;
	}
}

TEST(TobiiEyeXRuntime, AbsentLibraryIsSilentAndIncompleteOneIsLogged)
{
	LoggedEngine engine;
	// A missing client is an ordinary machine without the device, so nothing is logged, while
	// update() still returns true and keeps the caller's frame loop going.
	platform::OverrideLibrary(LibraryName, "/nonexistent/libtovel_eyex_client.so");
	{
		CTobiiEyeX eyex;
		EXPECT_FALSE(eyex.init());
		EXPECT_FALSE(eyex.isAvailable());
		EXPECT_FALSE(eyex.start());
		EXPECT_TRUE(eyex.update());
		EyeXState state;
		EXPECT_FALSE(eyex.getState(state));
	}
	EXPECT_EQ(engine.paragraphs(), 0);
	// Here a library is found but lacks the client's functions. That logs two paragraphs, the find
	// and the failure.
	platform::OverrideLibrary(LibraryName, "libz.so.1");
	{
		CTobiiEyeX eyex;
		EXPECT_FALSE(eyex.init());
	}
	EXPECT_TRUE(engine.logged(LogLevel::Info, "Tobii.EyeX.Client.dll が見つかりました。"));
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "Tobii.EyeX.Client.dll 関数のロードに失敗しました。"));
	EXPECT_EQ(engine.paragraphs(), 2);
	platform::OverrideLibrary(LibraryName, "");
}

TEST_F(TobiiEyeX, EachFailingSetUpStepHasItsText)
{
	EXPECT_TRUE(engine.logged(LogLevel::Info, "Tobii.EyeX.Client.dll をロードしました。"));
	const std::pair<const char*, const char*> cases[] = {
		{ "txInitializeEyeX", "failed: txInitializeEyeX()" },
		{ "txCreateContext", "failed: txCreateContext()" },
		{ "txCreateGlobalInteractorSnapshot", "failed: initGlobalInteractorSnapshot()" },
		{ "txCreateInteractorBehavior", "failed: initGlobalInteractorSnapshot()" },
		{ "txCreateFixationDataBehavior", "failed: initGlobalInteractorSnapshot()" },
		{ "txRegisterConnectionStateChangedHandler", "failed: txRegisterConnectionStateChangedHandler()" },
		{ "txRegisterEventHandler", "failed: txRegisterEventHandler()" },
		{ "txRegisterStateChangedHandler", "failed: txRegisterStateChangedHandler()" },
		{ "txEnableConnection", "failed: txEnableConnection()" },
	};
	// The same wrapper is started again after each failure, so this also shows that a
	// half-finished set-up can be retried from the step that failed.
	for (const auto& [function, text] : cases)
	{
		SCOPED_TRACE(function);
		fake->failing = function;
		// Three of the cases share the snapshot text, so each compares with the count before it
		// instead of expecting one.
		const int before = engine.count(LogLevel::Fail, text);
		EXPECT_FALSE(eyex->start());
		EXPECT_EQ(engine.count(LogLevel::Fail, text), before + 1);
	}
	fake->failing.clear();
	// Enabling the connection is the last step. The device message is logged when the steps before
	// it have succeeded, which first happens in the final case, and the successful start below
	// does not repeat it.
	EXPECT_EQ(engine.count(LogLevel::Info, "Tobii EyeX デバイスを初期化しました。"), 1) << "once the enable failed";
	EXPECT_TRUE(eyex->start());
	EXPECT_EQ(fake->interactorId, "Tovel-EyeX");
	EXPECT_EQ(fake->behaviorTypes.back(), TX_BEHAVIORTYPE_EYEPOSITIONDATA);
	EXPECT_EQ(fake->gazeMode, 2);
	EXPECT_EQ(fake->fixationMode, 2);
	EXPECT_EQ(fake->statePath, "userPresence");
	EXPECT_TRUE(eyex->start()) << "already connected";
	// One call from the failing case and one from the successful start; the start on a live
	// connection adds none.
	EXPECT_EQ(fake->count("txEnableConnection"), 2);
}

TEST_F(TobiiEyeX, SamplesArePublishedOncePerNewTimestamp)
{
	EyeXState state;
	EXPECT_FALSE(eyex->getState(state)) << "not connected";
	ASSERT_TRUE(eyex->start());
	controls.connect(TX_CONNECTIONSTATE_CONNECTED);
	// Being connected is what starts the stream: the wrapper then commits its snapshot and asks
	// for the presence state, once each.
	EXPECT_EQ(fake->count("txCommitSnapshotAsync"), 1);
	EXPECT_EQ(fake->count("txGetStateAsync"), 1);

	const FakeEyeXSample sample = Sample(10.0, 30.0);
	controls.send(&sample);
	ASSERT_TRUE(eyex->update());
	ASSERT_TRUE(eyex->hasNewData());
	ASSERT_TRUE(eyex->getState(state));
	// Reading the state clears the flag, so an application can tell whether anything came since
	// its last read.
	EXPECT_FALSE(eyex->hasNewData());
	EXPECT_EQ(state.leftEyePosition, (Vec3{ 30, 0, 0 }));
	EXPECT_EQ(state.leftEyeNormalized, (Vec3{ 0, 0.5, 0 }));
	EXPECT_EQ(state.rightEyePosition, (Vec3{ 0, 0, 600 }));
	EXPECT_EQ(state.gazeScreen, (Point{ 100, -20 }));
	EXPECT_EQ(state.fixationScreen, (Point{ 300, 40 }));
	EXPECT_EQ(state.gazeClient, (Vec2{ 100, -20 }));
	EXPECT_EQ(state.displaySize, (Vec2{ 500, 300 }));
	EXPECT_EQ(state.screenSize, (Point{ 1920, 1080 }));
	EXPECT_TRUE(state.userPresent) << "no presence state, but eyes";

	// Nothing new: the update changes nothing, and the flag stays as the application left it.
	EXPECT_TRUE(eyex->update());
	EXPECT_FALSE(eyex->hasNewData());
	// The older sample carries 99 instead of 30, which makes it recognisable if it turns up in a
	// later state.
	const FakeEyeXSample older = Sample(5.0, 99.0);
	controls.send(&older);
	EXPECT_TRUE(eyex->update());
	EXPECT_FALSE(eyex->hasNewData()) << "an older timestamp is not news";

	// A presence change is news by itself; the sizes are taken only the first time.
	fake->displaySize = TX_SIZE2{ 1.0, 1.0 };
	// The display size was changed to 1 x 1 just before this second connection, so the old 500 x
	// 300 below proves that it is not read again.
	controls.connect(TX_CONNECTIONSTATE_CONNECTED);
	controls.presence(0);
	ASSERT_TRUE(eyex->update());
	ASSERT_TRUE(eyex->getState(state));
	EXPECT_EQ(state.displaySize, (Vec2{ 500, 300 }));
	// The late sample was stored although it did not count as news, and the presence change
	// published what was stored.
	EXPECT_EQ(state.leftEyePosition, (Vec3{ 99, 0, 0 })) << "the last sample stored";
	EXPECT_TRUE(state.userPresent) << "presence 0 with eyes reported";

	eyex->stop();
	EXPECT_FALSE(eyex->getState(state));
	EXPECT_EQ(fake->count("txDisableConnection"), 1);
}

TEST_F(TobiiEyeX, PresenceWithoutEyesAndFailedStreams)
{
	fake->hasScreenBounds = false;
	ASSERT_TRUE(eyex->start());
	// Set after the start, so the set-up passes and the failure falls in the handler for the
	// connection event.
	fake->failing = "txGetStateAsync";
	controls.connect(TX_CONNECTIONSTATE_CONNECTED);
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "Failed to initialize the data stream."));
	fake->failing.clear();
	controls.connect(0);
	EXPECT_EQ(fake->count("txCommitSnapshotAsync"), 1) << "only a connection starts the stream";

	// No sample is sent in this test, so presence alone decides: 1 gives a present user and 0 an
	// absent one. With eyes in a sample, 0 would still count as present.
	controls.presence(1);
	ASSERT_TRUE(eyex->update());
	EyeXState state;
	ASSERT_TRUE(eyex->getState(state));
	EXPECT_TRUE(state.userPresent);
	EXPECT_EQ(state.screenSize, (Point{ 0, 0 }));
	controls.presence(0);
	ASSERT_TRUE(eyex->update());
	ASSERT_TRUE(eyex->getState(state));
	EXPECT_FALSE(state.userPresent) << "no eyes seen";
}

TEST_F(TobiiEyeX, FloodFromLibraryThreadsKeepsTheLatestTimestamp)
{
	ASSERT_TRUE(eyex->start());
	constexpr int Threads = 3, PerThread = 2000;
	// Three threads with 2000 samples each, numbered from 0, make 5999 the highest timestamp.
	constexpr double Last = Threads * PerThread - 1;
	controls.flood(Threads, PerThread);
	// The main thread publishes while three library threads report out of order.
	double lastSeen = 0.0;
	bool backwards = false;
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
	// The loop normally ends at the last timestamp; the deadline turns a lost sample into a failed
	// comparison instead of a hang.
	while (eyex->latestTimestamp() < Last && std::chrono::steady_clock::now() < deadline)
	{
		eyex->update();
		const double latest = eyex->latestTimestamp();
		// Accumulated over the whole loop, so a single step back is caught even if later updates
		// move forward again.
		backwards |= latest < lastSeen;
		lastSeen = latest;
	}
	// Waits for the library threads before the final checks, so that no late report can arrive
	// while they run or while the fixture is taken down.
	controls.join();
	EXPECT_FALSE(backwards);
	EXPECT_EQ(eyex->latestTimestamp(), Last);
}

TEST_F(TobiiEyeX, DestructionShutsDownInOrder)
{
	ASSERT_TRUE(eyex->start());
	// Set after the start, so that it affects the shutdown alone.
	fake->failing = "txShutdownContext";
	eyex.reset();
	EXPECT_EQ(fake->shutdownTimeout, 500);
	std::vector<std::string> tail;
	{
		// The call list is shared with code that may run on other threads, so its tail is copied
		// under the lock and compared outside it.
		std::lock_guard lock(fake->mutex);
		tail.assign(fake->calls.end() - 5, fake->calls.end());
	}
	// Release and uninitialise still follow although the context shutdown failed, so an error
	// there does not leave the later steps undone.
	const std::vector<std::string> expected = { "txEnableConnection", "txDisableConnection", "txShutdownContext", "txReleaseContext", "txUninitializeEyeX" };
	EXPECT_EQ(tail, expected);
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "failed: txShutdownContext() : 7"));
}
