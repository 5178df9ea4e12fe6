/*
 * Tests the Kinect v1 wrapper without hardware, against a fake runtime library whose state the
 * tests script and inspect. The fake takes the place of the real library name before the wrapper's
 * init loads it; start then opens streams in the fake, the tests put raw frames or skeletons
 * there, and update turns them into the images, buffers and bodies read back through the getters.
 * Nothing arrives between two update calls, so each step serves first, updates next and checks
 * last. Failures are provoked through switches in the fake and recognised by their log text.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Vision/CKinectV1.hpp>
#include "FakeRuntime.hpp"
#include "Graphics/GraphicsTestSupport.hpp"
#include "VisionTestSupport.hpp"
#include "fakes/FakeKinect10.hpp"

using namespace tvl;
using namespace tvl::visiontest;
namespace Flag = KinectV1Flag;

namespace
{
	const std::string Usable = "Kinect v1 を使用できます。";
	const std::string Unusable = "Kinect v1 は使用できません。";
	const std::string Initialized = "Kinect を初期化しました。";

	// `fake` is declared before `kinect`: the library is redirected by the time SetUp calls init,
	// and the wrapper is destroyed while the fake runtime is still loaded.
	class KinectV1 : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(kinect.init()); }

		// The stream's next frame: cells of `bytes` each, at the stream's size unless given.
		template <class Cell>
		void serve(int32_t type, const std::vector<Cell>& cells, int32_t pitch, int32_t resolution = -1)
		{
			// A stream exists in the fake only after a start has opened it, so serving before that
			// ends here.
			FakeKinect10::Stream* s = fake->stream(type);
			ASSERT_NE(s, nullptr);
			// The frame may claim another resolution than the stream was opened with, which lets a
			// test send one that does not fit.
			s->frameResolution = resolution < 0 ? s->resolution : resolution;
			s->pitch = pitch;
			s->bits.assign(reinterpret_cast<const uint8_t*>(cells.data()), reinterpret_cast<const uint8_t*>(cells.data() + cells.size()));
			s->ready = true;
			// The event is signalled last, when the pixels, pitch and ready mark are all in place.
			s->event->set(s->event);
		}

		void skeletons(const std::vector<std::pair<uint32_t, float>>& people)
		{
			// Starting from an empty frame leaves the slots after the given people untracked. The
			// list must not be longer than the frame's skeleton array, as nothing checks it here.
			fake->skeletonFrame = NuiSkeletonFrame{};
			for (std::size_t i = 0; i < people.size(); ++i)
			{
				NuiSkeletonData& s = fake->skeletonFrame.skeletons[i];
				s.trackingState = NUI_SKELETON_TRACKED;
				s.trackingID = people[i].first;
				s.position = NuiVector4{ 0.0f, 0.0f, people[i].second, 1.0f };
				for (int j = 0; j < NUI_SKELETON_POSITION_COUNT; ++j)
				{
					// Joints repeat x = 0, 0.1 and 0.2 at the person's distance, so joint 1 has x
					// = 0.1, which the projection check relies on.
					s.joints[j] = NuiVector4{ 0.1f * float(j % 3), 0.0f, people[i].second, 1.0f };
					s.jointStates[j] = 2;
				}
			}
			fake->skeletonReady = true;
		}

		LoggedEngine engine;
		FakeRuntime<FakeKinect10> fake{ "kinect10.dll", TOVEL_FAKE_KINECT10, "FakeKinect10_State" };
		CKinectV1 kinect;
	};

	// Builds rows of `pitch` bytes, which must be at least 4 * w or the last row would run past
	// the end. Padding is filled with 0xEE so that it differs from the pixels, and the fourth byte
	// of a pixel is 99 so that taking it for alpha would show.
	std::vector<uint8_t> Bgrx(int w, int h, int pitch, uint8_t b, uint8_t g, uint8_t r)
	{
		std::vector<uint8_t> bytes(std::size_t(pitch) * h, 0xEE);
		for (int y = 0; y < h; ++y)
			for (int x = 0; x < w; ++x)
			{
				uint8_t* p = &bytes[std::size_t(y) * pitch + std::size_t(x) * 4];
				p[0] = b;
				p[1] = g;
				p[2] = r;
				p[3] = 99;
			}
		return bytes;
	}
}

TEST(KinectV1Runtime, AbsentOrIncompleteRuntimeIsLoggedAndUnavailable)
{
	LoggedEngine engine;
	platform::OverrideLibrary("kinect10.dll", "/nonexistent/libtovel_kinect10.so");
	{
		CKinectV1 kinect;
		EXPECT_FALSE(kinect.init());
		EXPECT_FALSE(kinect.hasSensor());
		EXPECT_FALSE(kinect.connect());
		EXPECT_FALSE(kinect.start(Flag::Color640x480));
		EXPECT_EQ(kinect.getElevationAngle(), 0);
		EXPECT_EQ(kinect.getAccelerometer(), Vec3{});
	}
	// Only the failed init writes to the log; the calls after it fail silently.
	EXPECT_EQ(engine.paragraphs(), 1);
	EXPECT_TRUE(engine.logged(LogLevel::Info, Unusable));

	// zlib loads well but exports neither Kinect function, which reaches the other failure:
	// library found, entry points absent.
	platform::OverrideLibrary("kinect10.dll", "libz.so.1");
	{
		CKinectV1 kinect;
		EXPECT_FALSE(kinect.init());
	}
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "Kinect v1: NuiGetSensorCount と NuiCreateSensorByIndex のロードに失敗しました。"));
	EXPECT_EQ(engine.count(LogLevel::Info, Unusable), 2);
	// One line from the first object, then a failure and an unavailable line from the second.
	EXPECT_EQ(engine.paragraphs(), 3);
	platform::OverrideLibrary("kinect10.dll", "");
}

TEST_F(KinectV1, FlagsChooseUsageStreamsAndResolutions)
{
	EXPECT_TRUE(engine.logged(LogLevel::Info, Usable));
	EXPECT_TRUE(kinect.hasSensor());
	struct Case
	{
		uint32 flags;
		uint32 usage;
		int32_t colorResolution; // -1: no colour stream
		int32_t depthType, depthResolution;
		uint32 nearFlag, tracking;
	};
	// Colour adds 0x2 to the usage and body adds 0x8; depth adds 0x20, or 0x1 instead when body
	// index is asked for. Resolutions 0, 1 and 2 are 80x60, 320x240 and 640x480, and the larger
	// wins when two are given. Depth type 0 goes with body, 4 with its absence. The tracking flags
	// in the sixth case need a body: near mode alone, in the last case, leaves them 0.
	const Case cases[] = {
		{ Flag::Color640x480, 0x2, 2, -1, -1, 0, 0 },
		{ Flag::Color80x60 | Flag::Color320x240, 0x2, 1, -1, -1, 0, 0 },
		{ Flag::Depth320x240, 0x20, -1, 4, 1, 0, 0 },
		{ Flag::Depth80x60 | Flag::BodyIndex, 0x1, -1, 4, 0, 0, 0 },
		{ Flag::Depth640x480 | Flag::Body, 0x28, -1, 0, 2, 0, 0 },
		{ Flag::Depth320x240 | Flag::Depth80x60 | Flag::Body | Flag::BodyIndex | Flag::NearMode | Flag::SeatedMode, 0x9, -1, 0, 1, 0x20000, 0xC },
		{ Flag::Color320x240 | Flag::Depth640x480 | Flag::NearMode, 0x22, 1, 4, 2, 0x20000, 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << std::hex << c.flags);
		ASSERT_TRUE(kinect.start(c.flags));
		EXPECT_EQ(fake->usageFlags, c.usage);
		FakeKinect10::Stream* color = fake->stream(NUI_IMAGE_TYPE_COLOR);
		ASSERT_EQ(color != nullptr, c.colorResolution >= 0);
		if (color)
		{
			EXPECT_EQ(color->resolution, c.colorResolution);
			EXPECT_EQ(color->frameLimit, 2u);
			EXPECT_EQ(color->frameFlags, 0u);
		}
		// 99 matches no stream, so a case without depth looks one up and gets null.
		FakeKinect10::Stream* depth = fake->stream(c.depthType < 0 ? 99 : c.depthType);
		ASSERT_EQ(depth != nullptr, c.depthType >= 0);
		if (depth)
		{
			EXPECT_EQ(depth->resolution, c.depthResolution);
			EXPECT_EQ(depth->imageFrameFlags, c.nearFlag);
		}
		EXPECT_EQ(fake->skeletonEvent != nullptr, (c.flags & Flag::Body) != 0);
		EXPECT_EQ(fake->trackingFlags, c.tracking);
		// The fake keeps these two from one start to the next. Without clearing them, a case
		// without body would see what the case before left behind.
		fake->skeletonEvent = nullptr;
		fake->trackingFlags = 0;
	}
	// Connecting happens once and is kept, whereas initialisation is repeated for each of the
	// seven starts.
	EXPECT_EQ(engine.count(LogLevel::Info, "Kinect v1 に接続しました。"), 1);
	EXPECT_EQ(engine.count(LogLevel::Info, Initialized), 7);
	EXPECT_EQ(fake->shutdownCalls, 7) << "every start stops first";
}

TEST_F(KinectV1, EachFailingStartStepHasItsText)
{
	struct Case
	{
		uint32 flags;
		// Names the switch in the fake that makes one step fail; null where the flags alone are
		// refused.
		bool FakeKinect10::*knob;
		const char* text;
	};
	const Case cases[] = {
		{ Flag::Body, nullptr, "Body を取得するには Depth を有効にしてください。" },
		{ Flag::Body | Flag::BodyIndex | Flag::Color640x480, nullptr, "Body を取得するには Depth を有効にしてください。" },
		{ Flag::BodyIndex, nullptr, "BodyIndex を取得するには Depth を有効にしてください。" },
		{ Flag::Color640x480, &FakeKinect10::initializeFails, "Kinect v1 の初期化に失敗しました。" },
		{ Flag::Color640x480, &FakeKinect10::colorOpenFails, "Kinect v1 Color の初期化に失敗" },
		{ Flag::Depth320x240, &FakeKinect10::depthOpenFails, "Kinect v1 Depth の初期化に失敗" },
		{ Flag::Depth320x240 | Flag::Body, &FakeKinect10::trackingFails, "fail: NuiSkeletonTrackingEnable" },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.text);
		fake->reset();
		if (c.knob)
			(*fake).*c.knob = true;
		// The first two cases share a text, so the count is compared with its value just before
		// the start, not with 1.
		const int before = engine.count(LogLevel::Fail, c.text);
		EXPECT_FALSE(kinect.start(c.flags));
		EXPECT_EQ(engine.count(LogLevel::Fail, c.text), before + 1);
		kinect.update();
		EXPECT_FALSE(kinect.hasNewColorFrame());
	}
	EXPECT_EQ(engine.count(LogLevel::Info, Initialized), 0);

	fake->reset();
	fake->createFails = true;
	// Connecting is kept from one start to the next, so a new object is needed to meet a failure
	// at that step.
	CKinectV1 other;
	ASSERT_TRUE(other.init());
	EXPECT_FALSE(other.start(Flag::Color640x480)) << "no sensor to connect to";
}

TEST_F(KinectV1, ColourFramesBecomeRGBAAndFramesThatDoNotFitAreSkipped)
{
	ASSERT_TRUE(kinect.start(Flag::Color320x240));
	Image image;
	// The image exists at its full size as soon as the stream is open.
	ASSERT_TRUE(kinect.getColorImage(image));
	EXPECT_EQ(image.width(), 320u);
	EXPECT_EQ(image[0][0], Color(0, 0, 0, 255)) << "black until the first frame";

	// A row of 320 pixels takes 1280 bytes, so the pitch of 1296 leaves 16 bytes of padding that
	// the conversion has to step over.
	serve<uint8_t>(NUI_IMAGE_TYPE_COLOR, Bgrx(320, 240, 1296, 1, 2, 3), 1296);
	kinect.update();
	ASSERT_TRUE(kinect.hasNewColorFrame());
	ASSERT_TRUE(kinect.getColorImage(image));
	EXPECT_FALSE(kinect.hasNewColorFrame());
	// Blue 1, green 2, red 3 come out as red 3, green 2, blue 1, with an alpha of 255 in place of
	// the 99 in the frame.
	EXPECT_EQ(image[239][319], Color(3, 2, 1, 255));

	// Too few rows, a pitch shorter than a row, another resolution: not read.
	struct Bad
	{
		std::vector<uint8_t> bytes;
		int32_t pitch, resolution;
	};
	// In turn: 239 * 1280 = 305920 bytes where 307200 are needed, a pitch of 1200 below the row's
	// 1280, and a 640x480 frame on a 320x240 stream.
	const Bad bad[] = {
		{ Bgrx(320, 239, 1280, 9, 9, 9), 1280, 1 },
		{ Bgrx(320, 240, 1280, 9, 9, 9), 1200, 1 },
		{ Bgrx(640, 480, 2560, 9, 9, 9), 2560, 2 },
	};
	for (const Bad& b : bad)
	{
		serve<uint8_t>(NUI_IMAGE_TYPE_COLOR, b.bytes, b.pitch, b.resolution);
		kinect.update();
		EXPECT_FALSE(kinect.hasNewColorFrame());
	}
	// Skipped frames leave the last good picture in place.
	ASSERT_TRUE(kinect.getColorImage(image));
	EXPECT_EQ(image[0][0], Color(3, 2, 1, 255));

	fake->getNextFrameFails = true;
	serve<uint8_t>(NUI_IMAGE_TYPE_COLOR, Bgrx(320, 240, 1280, 5, 5, 5), 1280);
	kinect.update();
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "Fail GetNextFrame RGB"));
	fake->getNextFrameFails = false;
	fake->releaseFails = true;
	// No new frame is served here: the one above is still waiting, as fetching it failed, and now
	// the step after that fails.
	kinect.update();
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "Fail NuiImageStreamReleaseFrame"));
	EXPECT_FALSE(kinect.hasNewColorFrame());
	ASSERT_TRUE(kinect.getColorImage(image));
	EXPECT_EQ(image[0][0], Color(3, 2, 1, 255)) << "a frame not released is not converted";

	kinect.stop();
	EXPECT_FALSE(kinect.getColorImage(image));
}

TEST_F(KinectV1, DepthWordsGiveMillimetresAndPlayerIndex)
{
	ASSERT_TRUE(kinect.start(Flag::Depth80x60 | Flag::BodyIndex));
	std::vector<uint16_t> words(80 * 60);
	for (std::size_t i = 0; i < words.size(); ++i)
		words[i] = uint16_t(((1000 + i) << 3) | (i % 7));
	serve(NUI_IMAGE_TYPE_DEPTH, words, 160);
	kinect.update();
	ASSERT_TRUE(kinect.hasNewDepthFrame());
	ASSERT_TRUE(kinect.hasNewBodyIndexFrame());
	EXPECT_FALSE(kinect.hasNewBodyFrame()) << "no body bit";
	// The buffer keeps the whole word with the player bits, while the converter below receives the
	// millimetres alone.
	EXPECT_EQ(kinect.getDepthBuffer()[1][5], words[85]);
	EXPECT_EQ(kinect.getBodyIndexBuffer()[1][5], 85 % 7);

	Image image;
	ASSERT_TRUE(kinect.getDepthImage(image, [](uint16 mm) { return Color(uint8(mm >> 8), uint8(mm), 0); }));
	EXPECT_EQ(image.width(), 80u);
	EXPECT_EQ(image[1][5], Color(uint8(1085 >> 8), uint8(1085), 0));
	// Reading the depth picture clears the depth flag; the body index has its own.
	EXPECT_FALSE(kinect.hasNewDepthFrame());
	ASSERT_TRUE(kinect.getBodyIndexImage(image, [](uint8 i) { return Color(i, i, i); }));
	EXPECT_EQ(image[1][5], Color(1, 1, 1));
	EXPECT_FALSE(kinect.hasNewBodyIndexFrame());

	fake->getNextFrameFails = true;
	serve(NUI_IMAGE_TYPE_DEPTH, words, 160);
	kinect.update();
	EXPECT_TRUE(engine.logged(LogLevel::Fail, "Fail GetNextFrame Depth"));
}

TEST_F(KinectV1, TheTwoNearestPeopleAreTrackedNearestFirst)
{
	ASSERT_TRUE(kinect.start(Flag::Depth320x240 | Flag::Body));
	// Given from far to near, so the order that comes out can only stem from sorting by distance.
	skeletons({ { 11, 5.0f }, { 22, 2.5f }, { 33, 1.5f } });
	kinect.update();
	EXPECT_EQ(fake->smoothCalls, 1);
	EXPECT_EQ(fake->trackedIDs[0], 33u);
	EXPECT_EQ(fake->trackedIDs[1], 22u);
	Optional<KinectV1Body> b0, b1;
	ASSERT_TRUE(kinect.getBodies(b0, b1));
	ASSERT_TRUE(b0.has_value());
	ASSERT_TRUE(b1.has_value());
	EXPECT_EQ(b0->trackingID, 33u);
	EXPECT_EQ(b1->trackingID, 22u);
	EXPECT_EQ(b0->position, (Vec3{ 0, 0, 1.5 }));
	// A person on the camera's axis projects to the middle of 320x240.
	EXPECT_EQ(b0->depthPosition, (Vec2{ 160, 120 }));
	EXPECT_EQ(b0->joints[0].trackingState, 2);
	// x = 0.1 at 1.5 m: 160 + 0.1 * 285.63 / 1.5 at 320 x 240.
	EXPECT_EQ(b0->joints[1].depthPosition, (Vec2{ 179, 120 }));

	// No new skeleton frame: the bodies stay.
	kinect.update();
	ASSERT_TRUE(kinect.getBodies(b0, b1));
	EXPECT_TRUE(b0.has_value());

	// 8.5 m is beyond the range; its depth word must not wrap round to look near.
	skeletons({ { 44, 8.5f }, { 55, 2.5f } });
	kinect.update();
	ASSERT_TRUE(kinect.getBodies(b0, b1));
	ASSERT_TRUE(b0.has_value());
	EXPECT_EQ(b0->trackingID, 55u);
	EXPECT_FALSE(b1.has_value());
	// With a single person in range the second tracking slot is 0.
	EXPECT_EQ(fake->trackedIDs[1], 0u);

	// Everybody left.
	skeletons({});
	kinect.update();
	// A skeleton frame without people empties both bodies, unlike an update without a frame.
	ASSERT_TRUE(kinect.getBodies(b0, b1));
	EXPECT_FALSE(b0.has_value());
	EXPECT_FALSE(b1.has_value());
}

TEST_F(KinectV1, ElevationIsClampedAndNeedsAStart)
{
	// Before a start the request does not reach the sensor at all, not even for a later start.
	kinect.setElevationAngle(10);
	EXPECT_EQ(fake->setElevationCalls, 0);
	EXPECT_EQ(kinect.getAccelerometer(), Vec3{});
	ASSERT_TRUE(kinect.start(Flag::Color80x60));
	// Requests are limited to 27 degrees either way, and the limits themselves pass unchanged.
	const std::pair<int32, int32> cases[] = { { 40, 27 }, { -30, -27 }, { 27, 27 }, { 5, 5 } };
	for (const auto& [asked, sent] : cases)
	{
		kinect.setElevationAngle(asked);
		EXPECT_EQ(fake->elevation, sent);
		EXPECT_EQ(kinect.getElevationAngle(), sent);
	}
	EXPECT_EQ(kinect.getAccelerometer(), (Vec3{ 0, -1, 0 }));
}

TEST(KinectV1Texture, TextureOfAnotherSizeIsLeftAloneAndAnEmptyOneIsMade)
{
	// The graphics engine is created first because the textures below need it.
	test::GraphicsEngine g{ test::RecordingFactory() };
	ASSERT_TRUE(g.ok);
	FakeRuntime<FakeKinect10> fake{ "kinect10.dll", TOVEL_FAKE_KINECT10, "FakeKinect10_State" };
	CKinectV1 kinect;
	ASSERT_TRUE(kinect.init());
	ASSERT_TRUE(kinect.start(Flag::Color320x240 | Flag::Depth80x60));
	// Matches neither stream, so both texture calls refuse it, and its size shows that it was not
	// recreated.
	DynamicTexture other(16, 16, TextureFormat::R8G8B8A8_Unorm);
	EXPECT_FALSE(kinect.getColorTexture(other));
	EXPECT_EQ(other.size(), (Size{ 16, 16 }));
	DynamicTexture empty;
	// Works before any frame has come, from the black picture made at start.
	EXPECT_TRUE(kinect.getColorTexture(empty));
	EXPECT_EQ(empty.size(), (Size{ 320, 240 }));
	EXPECT_TRUE(kinect.getColorTexture(empty)) << "now of the image's size";

	DynamicTexture depth;
	EXPECT_TRUE(kinect.getDepthTexture(depth, [](uint16) { return Color(1, 2, 3); }));
	EXPECT_EQ(depth.size(), (Size{ 80, 60 }));
	EXPECT_FALSE(kinect.getDepthTexture(other, [](uint16) { return Color(1, 2, 3); }));
}
