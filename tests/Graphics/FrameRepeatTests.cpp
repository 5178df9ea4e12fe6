#include <gtest/gtest.h>
#include <SDL.h>
#include <functional>
#include "GraphicsTestSupport.hpp"
#include <Engine/Graphics/ITovelSprite.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include <Platform/Video/Video.hpp>

namespace tvl
{
	using test::GraphicsEngine;
	using test::RecordingFactory;

	// A frame that repeats the one on screen is neither replayed to the device nor presented.
	class FrameRepeatTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			picture = DynamicTexture(4, 4, TextureFormat::R8G8B8A8_Unorm);
			ASSERT_FALSE(picture.isEmpty());
		}

		// What one pass of the loop sent to the device.
		struct Sent
		{
			uint32 draws = 0, presents = 0, waits = 0;
		};

		Sent frame(const std::function<void()>& draw)
		{
			gpu::Context& context = g.context();
			gpu::SwapChain& chain = *g.core().swapChain.chain();
			const uint32 draws = context.counters().draws, presents = chain.presentCount(), waits = chain.refreshWaitCount();
			g.graphics->clearTargets();
			draw();
			EXPECT_TRUE(g.graphics->render());
			EXPECT_TRUE(g.graphics->present());
			EXPECT_TRUE(TovelEngine::GetSprite()->isEmpty()) << "the recording is spent either way";
			return { context.counters().draws - draws, chain.presentCount() - presents, chain.refreshWaitCount() - waits };
		}

		// A board: a rectangle, a textured square and a triangle, the rectangle at x.
		std::function<void()> board(float x = 4.0f, Color color = Color(200, 10, 10, 255))
		{
			return [=, this] {
				ITovelSprite& sprite = *TovelEngine::GetSprite();
				sprite.addRect(FloatRect{ x, 4, x + 20, 20 }, color);
				sprite.addTexturedRect(picture, FloatRect{ 30, 4, 40, 14 }, FloatRect{ 0, 0, 1, 1 }, Color(255, 255, 255, 255));
				sprite.addTriangle(Triangle{ Vec2{ 2, 40 }, Vec2{ 12, 30 }, Vec2{ 22, 40 } }, color);
			};
		}

		static void ExpectRepeated(const Sent& sent, const char* what)
		{
			EXPECT_EQ(sent.draws, 0u) << what;
			EXPECT_EQ(sent.presents, 0u) << what;
			EXPECT_EQ(sent.waits, 1u) << what << ": the loop still waits for the refresh";
		}

		static void ExpectDrawn(const Sent& sent, const char* what)
		{
			EXPECT_GT(sent.draws, 0u) << what;
			EXPECT_EQ(sent.presents, 1u) << what;
			EXPECT_EQ(sent.waits, 0u) << what;
		}

		GraphicsEngine g{ RecordingFactory() };
		DynamicTexture picture;
	};

	TEST_F(FrameRepeatTest, IdenticalFramesAreNeitherDrawnNorPresented)
	{
		ExpectDrawn(frame(board()), "the first frame");
		ExpectRepeated(frame(board()), "the second");
		ExpectRepeated(frame(board()), "the third");

		// Empty frames repeat too, once one was shown.
		ExpectDrawn(frame([] {}), "the first empty frame");
		ExpectRepeated(frame([] {}), "the second empty frame");

		// Frames rendered with no present between are never taken for the one on screen.
		g.graphics->clearTargets();
		board()();
		g.graphics->render();
		const uint32 draws = g.context().counters().draws;
		g.graphics->clearTargets();
		board()();
		g.graphics->render();
		EXPECT_GT(g.context().counters().draws, draws);
	}

	TEST_F(FrameRepeatTest, AnythingThatMayChangeThePictureForcesARealFrame)
	{
		SDL_Event expose{};
		expose.type = SDL_WINDOWEVENT;
		expose.window.event = SDL_WINDOWEVENT_EXPOSED;
		struct Case
		{
			const char* what;
			std::function<void()> before;
			std::function<void()> draw;
			// A frame with a write before it is no reference: the frame after it is drawn once more.
			bool wrote = false;
		};
		const Case cases[] = {
			{ "a vertex moved", [] {}, board(5.0f) },
			{ "a vertex colour changed", [] {}, board(4.0f, Color(200, 10, 11, 255)) },
			{ "a texture drawn is written", [&] { ASSERT_TRUE(picture.fill(Image(4, 4, Color(1, 2, 3, 255)))); }, board(), true },
			{ "a screenshot is asked for", [&] { g.graphics->requestScreenshot(String()); }, board() },
			{ "the window was exposed", [&] { platform::Message out[4]; platform::TranslateEvent(expose, out, 4); }, board() },
			{ "the clear colour changed", [&] { g.graphics->setClearColor(ColorF(0.5, 0.5, 0.5, 1)); }, board() },
			{ "the resolution changed", [&] { ASSERT_TRUE(g.graphics->setResolution({ 80, 60 })); }, board() },
		};
		for (const Case& c : cases)
		{
			frame(board());
			ExpectRepeated(frame(board()), c.what);
			c.before();
			ExpectDrawn(frame(c.draw), c.what);
			if (c.wrote)
				ExpectDrawn(frame(c.draw), c.what);
			// What was drawn then is on screen, and a repeat of it is kept.
			ExpectRepeated(frame(c.draw), c.what);
		}
	}

	TEST_F(FrameRepeatTest, FramesWithOtherWorkAreAlwaysDrawn)
	{
		frame(board());
		frame(board());
		// A render callback turns on the scene passes: their output is not compared.
		g.graphics->setRenderCallback([](int32) {}, 3, 0);
		ExpectDrawn(frame(board()), "with a callback");
		ExpectDrawn(frame(board()), "with a callback, again");
		g.graphics->setRenderCallback(nullptr, 3, 0);

		// A screen recording reads every frame back.
		test::TempFolder folder;
		ASSERT_TRUE(g.graphics->beginVideoRecording(folder.path("rec.mp4"), { 64, 48 }));
		ExpectDrawn(frame(board()), "while recording");
		ExpectDrawn(frame(board()), "while recording, again");
		g.graphics->endVideoRecording();
		g.core().swapChain.waitForRecordings();

		// A 2D flush within the frame writes the 3D target.
		ExpectDrawn(frame([&] { board()(); g.graphics->flush2D(); board()(); }), "a mid-frame flush");
		ExpectDrawn(frame(board()), "the frame after it");
		ExpectRepeated(frame(board()), "then a repeat");

		// A texture written between frames counts even when it is not drawn.
		DynamicTexture other(2, 2, TextureFormat::R8G8B8A8_Unorm);
		frame(board());
		ASSERT_TRUE(other.fill(Image(2, 2, Color(9, 9, 9, 255))));
		ExpectDrawn(frame(board()), "after another texture was written");
	}
}
