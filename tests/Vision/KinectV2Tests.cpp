/*
 * Tests the Kinect v2 wrapper against a fake runtime library that the tests script directly. The
 * first start opens a reader for each of six streams and pauses those not asked for; later starts
 * only pause or resume them. An update copies what the running streams offer, and a stream that is
 * paused or fails keeps its earlier data. The fake also counts opens, pause changes and acquired
 * or released objects, so the tests can check the traffic with the runtime as well as the results.
 */
#include <gtest/gtest.h>
#include <Engine/Vision/CKinectV2.hpp>
#include "FakeRuntime.hpp"
#include "VisionTestSupport.hpp"
#include "fakes/FakeKinect20.hpp"

using namespace tvl;
using namespace tvl::visiontest;
namespace Flag = KinectV2Flag;

namespace
{
	namespace Stream
	{
		// These values index the fake's stream array, and the loops over 0 to 5 rely on the same
		// order, so a stream inserted here would shift the expected tables.
		enum
		{
			Color,
			Depth,
			BodyIndex,
			Body,
			Infrared,
			Audio,
		};
	}

	// As with any class, members are destroyed in reverse order: the wrapper lets go of its sensor
	// objects before the fake library is released.
	class KinectV2 : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(kinect.init()); }

		// Sets what the stream offers at every acquisition from now on. The data is raw bytes and
		// its length is not checked against the size, which a test uses to offer a frame that
		// cannot be copied.
		void frame(int stream, int32_t w, int32_t h, std::vector<uint8_t> data)
		{
			fake->streams[stream].width = w;
			fake->streams[stream].height = h;
			fake->streams[stream].data = std::move(data);
		}

		// Sums over all streams; the count rises when a stream is resumed as well as when it is
		// paused.
		int pauses()
		{
			int n = 0;
			for (const auto& s : fake->streams)
				n += s.pauseCalls;
			return n;
		}

		LoggedEngine engine;
		FakeRuntime<FakeKinect20> fake{ "kinect20.dll", TOVEL_FAKE_KINECT20, "FakeKinect20_State" };
		CKinectV2 kinect;
	};

	template <class Cell>
	std::vector<uint8_t> BytesOf(const std::vector<Cell>& cells)
	{
		const auto* b = reinterpret_cast<const uint8_t*>(cells.data());
		return std::vector<uint8_t>(b, b + cells.size() * sizeof(Cell));
	}
}

TEST(KinectV2Runtime, AbsentOrIncompleteRuntimeIsLoggedAndUnavailable)
{
	LoggedEngine engine;
	platform::OverrideLibrary("kinect20.dll", "/nonexistent/libtovel_kinect20.so");
	{
		CKinectV2 kinect;
		EXPECT_FALSE(kinect.init());
		EXPECT_FALSE(kinect.isAvailable());
		EXPECT_FALSE(kinect.start(Flag::Color));
		EXPECT_FALSE(kinect.enableColor(true));
	}
	// Only init reports the missing runtime; the refused calls after it add nothing to the log.
	EXPECT_EQ(engine.paragraphs(), 1);
	EXPECT_TRUE(engine.logged(LogLevel::Info, "Kinect v2 は使用できません。"));
	// A library that loads but lacks the entry point takes the second failure path.
	platform::OverrideLibrary("kinect20.dll", "libz.so.1");
	{
		CKinectV2 kinect;
		EXPECT_FALSE(kinect.init());
	}
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "Kinect v2: GetDefaultKinectSensor のロードに失敗しました。"));
	EXPECT_EQ(engine.count(LogLevel::Info, "Kinect v2 は使用できません。"), 2);
	platform::OverrideLibrary("kinect20.dll", "");
}

TEST_F(KinectV2, OpeningFailuresHaveTheirTexts)
{
	EXPECT_TRUE(engine.logged(LogLevel::Info, "Kinect v2 を使用できます。"));
	fake->defaultSensorFails = true;
	EXPECT_FALSE(kinect.start(Flag::Color));
	EXPECT_TRUE(engine.logged(LogLevel::Info, "Kinect v2 センサーを使用できません。"));

	fake->defaultSensorFails = false;
	// The sensor is now found, so its line appears before opening fails.
	fake->openFails = true;
	EXPECT_FALSE(kinect.start(Flag::Color));
	EXPECT_TRUE(engine.logged(LogLevel::Info, "Kinect v2 センサーを使用できます。"));
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "IKinectSensor::Open() に失敗しました。"));

	// A reader or the mapper that cannot be had: false without a text.
	fake->openFails = false;
	for (int step = 0; step < 7; ++step)
	{
		SCOPED_TRACE(step);
		fake->failingStep = step;
		// A new object for each step makes the start go through the whole opening sequence from
		// the beginning.
		CKinectV2 other;
		ASSERT_TRUE(other.init());
		// Taken after init, which writes a line of its own.
		const int before = engine.paragraphs();
		EXPECT_FALSE(other.start(Flag::Color));
		EXPECT_EQ(engine.paragraphs(), before + 1) << "only the sensor line";
	}
	fake->failingStep = -1;
	// The fixture's object failed twice above and can still be started.
	EXPECT_TRUE(kinect.start(Flag::Color));
	EXPECT_TRUE(kinect.isAvailable());
}

TEST_F(KinectV2, StartSwitchesStreamsWithoutReopeningReaders)
{
	ASSERT_TRUE(kinect.start(Flag::Depth | Flag::Body));
	// In the order of Stream, only Depth at 1 and Body at 3 run. The other readers are opened too,
	// but paused.
	const bool pausedAfterFirst[] = { true, false, true, false, true, true };
	for (int s = 0; s < 6; ++s)
	{
		EXPECT_EQ(fake->streams[s].opens, 1) << s;
		EXPECT_EQ(fake->streams[s].paused, pausedAfterFirst[s]) << s;
	}
	EXPECT_TRUE(kinect.isDepthEnabled());
	EXPECT_TRUE(kinect.isBodyEnabled());
	EXPECT_FALSE(kinect.isColorEnabled());

	frame(Stream::Depth, 4, 2, BytesOf(std::vector<uint16_t>{ 1, 2, 3, 4, 5, 6, 7, 8 }));
	// Offered while colour is paused, so the update must pass over it; it is picked up after the
	// second start.
	frame(Stream::Color, 2, 1, { 1, 2, 3, 4, 5, 6, 7, 8 });
	kinect.update();
	EXPECT_TRUE(kinect.hasNewDepthFrame());
	EXPECT_TRUE(kinect.hasNewBodyFrame()) << "a refresh counts even with nobody tracked";
	EXPECT_FALSE(kinect.hasNewColorFrame());

	ASSERT_TRUE(kinect.start(Flag::Color));
	const bool pausedAfterSecond[] = { false, true, true, true, true, true };
	for (int s = 0; s < 6; ++s)
	{
		EXPECT_EQ(fake->streams[s].opens, 1) << s;
		EXPECT_EQ(fake->streams[s].paused, pausedAfterSecond[s]) << s;
	}
	// Both starts share one open sensor.
	EXPECT_EQ(fake->sensorOpens, 1);

	// Depth stops updating and keeps its data; colour starts.
	Image depth;
	ASSERT_TRUE(kinect.getDepthImage(depth, [](uint16 mm) { return Color(uint8(mm), 0, 0); }));
	EXPECT_FALSE(kinect.hasNewDepthFrame());
	// New values of 99 on the paused stream would reveal a read that should not happen.
	frame(Stream::Depth, 4, 2, BytesOf(std::vector<uint16_t>(8, 99)));
	kinect.update();
	EXPECT_FALSE(kinect.hasNewDepthFrame());
	// Row 1, column 3 of a 4 by 2 picture is the eighth value, 8.
	EXPECT_EQ(kinect.getDepthBuffer()[1][3], 8) << "raw millimetres, kept";
	EXPECT_EQ(depth[1][3], Color(8, 0, 0));
	ASSERT_TRUE(kinect.hasNewColorFrame());
	Image color;
	ASSERT_TRUE(kinect.getColorImage(color));
	// The second pixel is bytes 5 to 8, taken in the order red, green, blue, alpha.
	EXPECT_EQ(color[0][1], Color(5, 6, 7, 8));

	// The same state again calls nothing.
	const int before = pauses();
	EXPECT_TRUE(kinect.enableColor(true));
	EXPECT_TRUE(kinect.enableDepth(false));
	EXPECT_EQ(pauses(), before);
	EXPECT_TRUE(kinect.enableInfrared(true));
	EXPECT_EQ(pauses(), before + 1);
	EXPECT_EQ(fake->acquired, fake->released) << "every frame object given back";
}

TEST_F(KinectV2, BodiesKeepTheirHandleSlots)
{
	// The last four numbers come back below as the left and right hand states, 2 and 3, and the
	// left and right confidence, 1 and 0.
	fake->bodies[1] = FakeKinect20::Body{ true, 0.5f, 2, 3, 1, 0 };
	fake->bodies[4] = FakeKinect20::Body{ true, -0.25f, 4, 1, 0, 1 };
	ASSERT_TRUE(kinect.start(Flag::Body));
	kinect.update();
	std::array<Optional<KinectV2Body>, 6> bodies;
	ASSERT_TRUE(kinect.getBodies(bodies));
	EXPECT_FALSE(kinect.hasNewBodyFrame());
	// Bodies are not moved together: a person in slot 4 stays there with slots 2 and 3 empty, so
	// an index keeps meaning the same person between frames.
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(bodies[i].has_value(), i == 1 || i == 4) << i;
	const KinectV2Body& b = *bodies[1];
	EXPECT_NEAR(b.joints[10].position.y, 1.0, 1e-6);
	EXPECT_NEAR(b.joints[10].colorPosition.x, 50.0, 1e-4);
	EXPECT_NEAR(b.joints[10].depthPosition.y, 10.0, 1e-4);
	EXPECT_EQ(b.joints[3].trackingState, 2);
	EXPECT_EQ(b.leftHandState, 2);
	EXPECT_EQ(b.rightHandState, 3);
	EXPECT_TRUE(b.leftHandHighConfidence);
	EXPECT_FALSE(b.rightHandHighConfidence);
	EXPECT_EQ(b.lean, (Vec2{ 0.5, -0.5 }));
	EXPECT_TRUE(bodies[4]->rightHandHighConfidence);

	// A failed acquisition keeps the bodies; a refresh with nobody empties them.
	fake->streams[Stream::Body].acquireFails = true;
	kinect.update();
	ASSERT_TRUE(kinect.getBodies(bodies));
	EXPECT_TRUE(bodies[1].has_value());
	fake->streams[Stream::Body].acquireFails = false;
	// The acquisition succeeds again but reports nobody, and only that clears the slots.
	fake->bodies[1].tracked = fake->bodies[4].tracked = false;
	kinect.update();
	ASSERT_TRUE(kinect.getBodies(bodies));
	EXPECT_FALSE(bodies[1].has_value());
}

TEST_F(KinectV2, FailedFramesKeepThePreviousDataAndAudioGivesTheBeam)
{
	ASSERT_TRUE(kinect.start(Flag::Color | Flag::BodyIndex | Flag::Infrared | Flag::Audio));
	frame(Stream::Color, 2, 2, std::vector<uint8_t>(16, 7));
	frame(Stream::BodyIndex, 3, 1, { 0, 1, 255 });
	// 40000 is above 32767, so a value handled as signed 16-bit would come back negative.
	frame(Stream::Infrared, 1, 1, BytesOf(std::vector<uint16_t>{ 40000 }));
	fake->beamAngle = 0.25f;
	fake->beamConfidence = 0.75f;
	kinect.update();
	ASSERT_TRUE(kinect.hasNewAudioBeam());
	EXPECT_EQ(kinect.getAudioBeam(), (std::pair<double, double>{ 0.25, 0.75 }));
	// Reading the beam clears its flag.
	EXPECT_FALSE(kinect.hasNewAudioBeam());
	EXPECT_EQ(kinect.getBodyIndexBuffer()[0][2], 255);
	EXPECT_EQ(kinect.getInfraredBuffer()[0][0], 40000);
	Image infrared;
	ASSERT_TRUE(kinect.getInfraredImage(infrared, [](uint16 v) { return Color(uint8(v >> 8), 0, 0); }));
	EXPECT_EQ(infrared[0][0], Color(uint8(40000 >> 8), 0, 0));

	// Every stream refuses: nothing changes. A colour frame the runtime cannot copy neither.
	for (auto& s : fake->streams)
		s.acquireFails = true;
	// A changed angle, so that a beam read in spite of the refusal would be noticed.
	fake->beamAngle = 1.0f;
	kinect.update();
	EXPECT_FALSE(kinect.hasNewAudioBeam());
	for (auto& s : fake->streams)
		s.acquireFails = false;
	// A 4 by 4 picture needs 64 bytes but 100 are offered. The copy fails and the earlier 2 by 2
	// picture stays, size included.
	frame(Stream::Color, 4, 4, std::vector<uint8_t>(100, 9));
	kinect.update();
	Image color;
	ASSERT_TRUE(kinect.getColorImage(color));
	EXPECT_EQ(color.width(), 2u);
	EXPECT_EQ(color[0][0], Color(7, 7, 7, 7));

	// The sensor gone away: nothing is read at all.
	fake->available = false;
	// This frame would be valid, so only the missing sensor can keep it from being read.
	frame(Stream::Color, 2, 2, std::vector<uint8_t>(16, 1));
	kinect.update();
	EXPECT_FALSE(kinect.hasNewColorFrame());
	EXPECT_FALSE(kinect.isAvailable());
	// Frame objects are given back on the failing paths too.
	EXPECT_EQ(fake->acquired, fake->released);
}
