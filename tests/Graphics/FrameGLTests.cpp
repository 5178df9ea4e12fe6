/*
 * Checks that a frame shows the same pixels whichever way it reaches the window: straight, through
 * the 2D target, or through a pass into the back buffer. The usual order is to clear the targets,
 * draw or copy content, render, read the window, then present. Comparing pixels alone can't tell
 * which path ran, so the tests also read draw counters before and after rendering. The fixture
 * supplies the two paths and the read-back, and the tests add resizing, screenshots, recordings,
 * late drawing, clears and vsync around them.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstring>
#include "GLTestSupport.hpp"
#include "Audio/VideoTestSupport.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Graphics/CTextureD3D11.hpp>
#include <Engine/Graphics/ITovelFullScreenTriangle.hpp>
#include <Engine/Graphics/ITovelShader.hpp>
#include <Engine/Graphics/ITovelSprite.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include <Platform/Thread/WindowCalls.hpp>

namespace tvl
{
	using test::ReadBack;

	namespace
	{
		// Rows, columns and alpha all differ, so that a flip, a shift or a lost alpha shows.
		std::vector<uint8> Pattern(int32 w, int32 h)
		{
			std::vector<uint8> image(std::size_t(w) * h * 4);
			for (int32 y = 0; y < h; ++y)
				for (int32 x = 0; x < w; ++x)
				{
					// Rows are stored top first without padding. At (63, 47) the pixel is 252,
					// 235, 137, 208; from x = 64 on, red wraps, so x = 95 gives 380 - 256 = 124.
					uint8* p = &image[(std::size_t(y) * w + x) * 4];
					p[0] = uint8(x * 4);
					p[1] = uint8(y * 5);
					p[2] = uint8(200 - x);
					p[3] = uint8(255 - y);
				}
			return image;
		}

		// The RGB of one pixel of top-row-first RGBA rows.
		std::array<uint8, 3> RGB(const std::vector<uint8>& rows, int32 width, int32 x, int32 y)
		{
			// There is no bounds check, and width must be the row width of the data, so callers
			// assert the size of a read-back before they index into it.
			const uint8* p = &rows[(std::size_t(y) * width + x) * 4];
			return { p[0], p[1], p[2] };
		}
	}

	// Frames on a shown window, where the 2D target can go straight to the window.
	class WindowFrameTest : public test::GraphicsGLTest
	{
	protected:
		WindowFrameTest() : GraphicsGLTest(true) {}

		void SetUp() override
		{
			// Resizes are window calls: this thread serves them.
			platform::SetWindowThread();
			GraphicsGLTest::SetUp();
			// The first two checks guard the third: targets() goes through g, which can't be
			// relied on after a base set-up that failed or skipped.
			if (!HasFatalFailure() && !IsSkipped() && targets().target2D.texture->desc.sampleCount != 1)
				GTEST_SKIP() << "the 2D target is multisampled here";
		}

		D3D11RenderTargets& targets() { return g->core().renderTargets; }
		CTextureD3D11& textures() { return *static_cast<CTextureD3D11*>(TovelEngine::GetTexture()); }

		// The caller owns the returned id and has to release it. Rows must be tightly packed,
		// since the pitch passed is w * 4.
		uint32 makeTexture(const std::vector<uint8>& pixels, int32 w, int32 h)
		{
			return textures().create(w, h, pixels.data(), uint32(pixels.size()), uint32(w) * 4, TextureFormat::R8G8B8A8_Unorm);
		}

		// Goes through a temporary texture and writes only the w by h area at the top left of the
		// target. A picture smaller than the target leaves the other pixels as they were, which
		// the back buffer test uses with 16 by 8 pixels.
		void copyInto(const gpu::TexturePtr& target, const std::vector<uint8>& pixels, int32 w, int32 h)
		{
			const uint32 id = makeTexture(pixels, w, h);
			const gpu::Box box{ 0, 0, uint32(w), uint32(h) };
			g->context().CopySubresourceRegion(target, 0, 0, textures().record(id)->texture, &box);
			textures().release(id);
		}

		// A full-screen pass of the picture into the 2D target.
		void drawInto2D(const std::vector<uint8>& pixels, int32 w, int32 h)
		{
			const uint32 id = makeTexture(pixels, w, h);
			targets().bind(D3D11RenderTargets::Binding::Render2D);
			textures().setPS(0, id);
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Resolve);
			textures().release(id);
		}

		// The final copy as a pass into the back buffer: the frame as it was composed before the window path.
		void finalCopyThroughBackBuffer()
		{
			// Unlike drawInto2D, no texture is set here: the source comes with the binding. The 2D
			// target must therefore still hold the frame when this is called.
			targets().bind(D3D11RenderTargets::Binding::FinalCopy);
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Resolve);
		}

		std::vector<uint8> windowPixels()
		{
			return device().backend().readWindow(window.window, *targets().backBuffer.texture);
		}

		// Composes the frame, checks that it went straight to the window (or not), and returns what the window shows
		// together with what the back-buffer path shows for the same frame.
		std::pair<std::vector<uint8>, std::vector<uint8>> composeBothWays(bool direct)
		{
			// The counter runs on from earlier work, so only the difference across render()
			// counts: 0 draws when the frame goes straight to the window, 1 when the final copy is
			// a pass.
			const uint32 draws = g->context().counters().draws;
			g->graphics->render();
			EXPECT_EQ(g->context().counters().draws - draws, direct ? 0u : 1u) << "the final copy pass";
			// Must be read before the next call, which composes the same frame again over what the
			// window path produced.
			std::vector<uint8> shown = windowPixels();
			finalCopyThroughBackBuffer();
			return { shown, windowPixels() };
		}
	};

	TEST_F(WindowFrameTest, FramesShowWhatTheBackBufferPathShows)
	{
		const std::vector<uint8> pattern = Pattern(64, 48);
		// This test sets no clear colour, so these numbers have to equal the one in force after
		// set-up.
		const std::array<uint8, 3> clear{ 11, 22, 33 };
		struct Case
		{
			const char* what;
			std::function<void()> draw;
			bool pattern;
		};
		// The order matters: the last case repeats the empty frame after two frames with content,
		// so a clear that left old pixels behind would show.
		const Case cases[] = {
			{ "empty frame", [] {}, false },
			{ "copied 2D content", [&] { copyInto(targets().target2D.texture, pattern, 64, 48); }, true },
			{ "drawn 2D content", [&] { drawInto2D(pattern, 64, 48); }, true },
			{ "empty frame after content", [] {}, false },
		};
		for (const Case& c : cases)
		{
			g->graphics->clearTargets();
			c.draw();
			const auto [shown, throughBackBuffer] = composeBothWays(true);
			// 12288 bytes. This is fatal because the corner checks below index up to the last
			// pixel.
			ASSERT_EQ(shown.size(), 64u * 48 * 4) << c.what;
			EXPECT_EQ(shown, throughBackBuffer) << c.what;
			// Opposite corners catch a flip that both paths might share. The pattern has 0, 0, 200
			// at the top left and 252, 235, 137 at the bottom right; with the rows reversed, the
			// top left would have green 235.
			EXPECT_EQ(RGB(shown, 64, 0, 0), c.pattern ? RGB(pattern, 64, 0, 0) : clear) << c.what;
			EXPECT_EQ(RGB(shown, 64, 63, 47), c.pattern ? RGB(pattern, 64, 63, 47) : clear) << c.what;
			EXPECT_TRUE(g->graphics->present());
		}
	}

	// 2D frames drawn straight into the window against the same frames drawn into the 2D target and copied there
	// (a screenshot needs the target, so a frame with one is composed that way).
	TEST_F(WindowFrameTest, TwoDFramesDrawnInTheWindowShowWhatTheTargetShows)
	{
		ITovelSprite& sprite = *TovelEngine::GetSprite();
		const std::vector<uint8> pattern = Pattern(8, 6);
		const Texture texture(8, 6, pattern.data(), uint32(pattern.size()), 8 * 4, TextureFormat::R8G8B8A8_Unorm);
		// Cosine and sine of 30 degrees. Together with the factor 3 they give matrix entries of
		// about 2.598 and 1.5, so texels land off the pixel grid and the filtering matters.
		const float c = 0.8660254f, sn = 0.5f;
		struct Case
		{
			const char* what;
			std::function<void()> draw;
		};
		const Case cases[] = {
			{ "shapes on and between pixel edges", [&] {
				 sprite.addRect(FloatRect{ 2.0f, 1.0f, 12.0f, 9.0f }, Color(255, 0, 0));
				 sprite.addRect(FloatRect{ 14.5f, 1.5f, 20.25f, 9.75f }, Color(0, 255, 0, 200));
				 sprite.addTriangle(Triangle{ Vec2{ 22, 2 }, Vec2{ 40, 2.5 }, Vec2{ 30, 20 } }, Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255));
				 sprite.addTriangle(Triangle{ Vec2{ 42, 20 }, Vec2{ 62, 20 }, Vec2{ 52, 3.5 } }, Color(200, 100, 50, 180));
				 Circle{ Vec2{ 12, 30 }, 9.3 }.draw(Color(255, 255, 0, 220));
				 Line{ Vec2{ 1, 47 }, Vec2{ 63, 25 } }.draw(1.5, Color(255, 255, 255));
				 RoundRect{ RectF{ 26.5, 24.5, 20, 14 }, 5 }.draw(Color(90, 200, 255, 160));
			 } },
			{ "a texture rotated, scaled and filtered", [&] {
				 sprite.setSamplerState(0, SamplerState::WrapLinear);
				 sprite.setTransform(Mat3x2{ 3 * c, 3 * sn, -3 * sn, 3 * c, 30.3f, 3.7f });
				 sprite.addTexturedRect(texture, FloatRect{ 0, 0, 8, 6 }, FloatRect{ 0, 0, 1, 1 }, Color(255, 255, 255, 230));
				 // Back to identity before the quad, whose corners are given directly in target
				 // pixels.
				 sprite.setTransform(Mat3x2::Identity());
				 sprite.setSamplerState(0, SamplerState::ClampPoint);
				 sprite.addTexturedQuad(texture, FloatQuad{ { 2, 30 }, { 20, 28 }, { 22, 46 }, { 1, 44 } }, FloatRect{ 0, 0, 1, 1 }, Color(255, 200, 200));
			 } },
			{ "blend presets", [&] {
				 // An opaque base under the strips gives each preset a known destination colour to
				 // blend with.
				 sprite.addRect(FloatRect{ 0, 0, 64, 48 }, Color(100, 110, 120, 255));
				 const BlendState::Preset presets[] = { BlendState::Opaque, BlendState::Additive, BlendState::Subtractive,
					 BlendState::Multiplicative, BlendState::Multiplicative2X, BlendState::AlphaBlend };
				 // The count has to match the presets array. Strip i covers x from 2 + 10i to 11 +
				 // 10i, so the last one ends at 61, inside the 64-pixel frame, and a one-pixel gap
				 // separates neighbours.
				 for (int i = 0; i < 6; ++i)
				 {
					 sprite.setBlendState(presets[i]);
					 sprite.addRect(FloatRect{ 2.0f + 10 * i, 4, 11.0f + 10 * i, 44 }, Color(uint8(40 * i), 150, uint8(250 - 30 * i), 100));
				 }
				 sprite.setBlendState(BlendState::AlphaBlend);
			 } },
			{ "culling by winding, wireframe", [&] {
				 // The two triangles of each pair are wound in opposite directions, so a cull
				 // state keeps one and drops the other. If both paths did not agree on which side
				 // is the front, different triangles would remain.
				 sprite.setRasterizerState(RasterizerState::SolidCullBack);
				 sprite.addTriangle(Triangle{ Vec2{ 2, 2 }, Vec2{ 30, 2 }, Vec2{ 2, 30 } }, Color(255, 0, 0));
				 sprite.addTriangle(Triangle{ Vec2{ 34, 2 }, Vec2{ 34, 30 }, Vec2{ 62, 2 } }, Color(0, 255, 0));
				 sprite.setRasterizerState(RasterizerState::SolidCullFront);
				 sprite.addTriangle(Triangle{ Vec2{ 2, 34 }, Vec2{ 30, 34 }, Vec2{ 2, 46 } }, Color(0, 0, 255));
				 sprite.addTriangle(Triangle{ Vec2{ 34, 34 }, Vec2{ 34, 46 }, Vec2{ 62, 34 } }, Color(255, 255, 0));
				 sprite.setRasterizerState(RasterizerState::WireframeCullNone);
				 // Half-pixel coordinates put the wireframe edges through pixel centres: 10.5 is
				 // the centre of pixel 10.
				 sprite.addRect(FloatRect{ 10.5f, 10.5f, 50.5f, 40.5f }, Color(255, 255, 255));
				 sprite.setRasterizerState(RasterizerState::SolidCullNone);
			 } },
		};
		gpu::SwapChain& chain = *g->core().swapChain.chain();
		for (const Case& k : cases)
		{
			g->graphics->setClearColor(ColorF(Color(30, 60, 90, 255)));
			g->graphics->clearTargets();
			k.draw();
			// Taken once for both frames of the case. The direct frame raises the count by one,
			// and the screenshot frame must leave it there, hence the same expected value twice.
			const uint32 windowDraws = chain.windowDrawCount();
			g->graphics->render();
			EXPECT_EQ(chain.windowDrawCount(), windowDraws + 1) << k.what;
			const std::vector<uint8> direct = windowPixels();
			ASSERT_TRUE(g->graphics->present());

			g->graphics->clearTargets();
			// The same commands run a second time, so a case has to put back the sprite states it
			// changes; otherwise its two frames would not be alike.
			k.draw();
			// Requested before render(), since the choice between the window and the 2D target is
			// made while the frame is composed.
			g->graphics->requestScreenshot(String());
			g->graphics->render();
			EXPECT_EQ(chain.windowDrawCount(), windowDraws + 1) << k.what << ": the screenshot reads the 2D target";
			const std::vector<uint8> throughTarget = windowPixels();
			ASSERT_TRUE(g->graphics->present());
			ASSERT_EQ(direct.size(), 64u * 48 * 4) << k.what;
			int32 differing = 0, drawn = 0;
			for (int32 y = 0; y < 48; ++y)
				for (int32 x = 0; x < 64; ++x)
				{
					// Every differing pixel is counted, but only the first five are reported, so a
					// wholly wrong frame does not flood the log.
					if (RGB(direct, 64, x, y) != RGB(throughTarget, 64, x, y) && differing++ < 5)
						ADD_FAILURE() << k.what << ": pixel " << x << "," << y;
					drawn += RGB(direct, 64, x, y) != std::array<uint8, 3>{ 30, 60, 90 };
				}
			EXPECT_EQ(differing, 0) << k.what;
			// Guards against a hollow pass: two frames showing nothing but the clear colour would
			// also be equal.
			EXPECT_GT(drawn, 200) << k.what;
			const Image& shot = g->graphics->getCapturedScreen();
			ASSERT_EQ(shot.width(), 64u);
			// Images are indexed row first, so [24][40] is the pixel at x = 40, y = 24.
			EXPECT_EQ(shot[24][40].r, RGB(direct, 64, 40, 24)[0]) << k.what;
		}

		// The window shows the frame: a repeat of it is not drawn or presented again (the first repeat after a
		// frame of another shader mode still differs in the mode its commands begin with).
		for (int i = 0; i < 2; ++i)
		{
			g->graphics->clearTargets();
			cases[0].draw();
			g->graphics->render();
			ASSERT_TRUE(g->graphics->present());
		}
		// Read after the two settling repeats. The third identical frame must leave both counters
		// unchanged, while present() still reports success.
		const uint32 presents = chain.presentCount(), windowDraws = chain.windowDrawCount();
		g->graphics->clearTargets();
		cases[0].draw();
		g->graphics->render();
		ASSERT_TRUE(g->graphics->present());
		EXPECT_EQ(chain.presentCount(), presents);
		EXPECT_EQ(chain.windowDrawCount(), windowDraws);

		// What needs more of the 2D target than colour is drawn there: here, a stencil mask.
		g->graphics->clearTargets();
		// The mask state has to be set before the rectangle is added, and the default returns
		// before render() so that it applies to this rectangle alone.
		sprite.setDepthStencilState(DepthStencilState(DepthState::None, StencilState::Replace));
		sprite.addRect(FloatRect{ 0, 0, 32, 48 }, Color(255, 0, 0));
		sprite.setDepthStencilState(DepthStencilState::Default2D);
		g->graphics->render();
		// Still the count from before the unchanged frame, which added nothing, so any rise here
		// would mean the masked frame was drawn in the window.
		EXPECT_EQ(chain.windowDrawCount(), windowDraws);
		EXPECT_EQ(RGB(windowPixels(), 64, 10, 10), (std::array<uint8, 3>{ 255, 0, 0 }));
		ASSERT_TRUE(g->graphics->present());
	}

	TEST_F(WindowFrameTest, ResizedFramesAndWindowsOfAnotherSize)
	{
		ASSERT_TRUE(g->graphics->setResolution({ 96, 40 }));
		// The driver takes the window's new size at a swap.
		ASSERT_TRUE(g->graphics->present());
		const std::vector<uint8> pattern = Pattern(96, 40);
		g->graphics->clearTargets();
		copyInto(targets().target2D.texture, pattern, 96, 40);
		{
			const auto [shown, throughBackBuffer] = composeBothWays(true);
			ASSERT_EQ(shown.size(), 96u * 40 * 4);
			EXPECT_EQ(shown, throughBackBuffer);
			// The far corner of the wider pattern, 124, 195, 105 once red has wrapped. It would be
			// wrong if the frame were still cut to the earlier size.
			EXPECT_EQ(RGB(shown, 96, 95, 39), RGB(pattern, 96, 95, 39));
		}
		EXPECT_TRUE(g->graphics->present());

		// A window of another size than the frame: content is scaled by present's blit, a clear is a clear.
		SDL_SetWindowSize(window.window, 80, 60);
		int w = 0, h = 0;
		// Asks for the size in pixels actually obtained, because a window system need not grant
		// the requested one, and the checks below depend on it.
		SDL_GL_GetDrawableSize(window.window, &w, &h);
		ASSERT_EQ(w, 80);
		ASSERT_TRUE(g->graphics->present());
		g->graphics->clearTargets();
		copyInto(targets().target2D.texture, pattern, 96, 40);
		{
			// Content of 96 by 40 does not fit the 80 by 60 window pixel for pixel, so the final
			// copy pass is expected here.
			const auto [shown, throughBackBuffer] = composeBothWays(false);
			EXPECT_EQ(shown, throughBackBuffer);
		}
		EXPECT_TRUE(g->graphics->present());
		g->graphics->clearTargets();
		const auto [shown, throughBackBuffer] = composeBothWays(true);
		// The read-back has the window's size, 19200 bytes, and not the 15360 of a 96 by 40 frame.
		ASSERT_EQ(shown.size(), 80u * 60 * 4);
		EXPECT_EQ(shown, throughBackBuffer);
		EXPECT_EQ(RGB(shown, 80, 79, 59), (std::array<uint8, 3>{ 11, 22, 33 }));
	}

	TEST_F(WindowFrameTest, CapturesHoldTheFrameShownStraightInTheWindow)
	{
		const std::vector<uint8> pattern = Pattern(64, 48);
		test::TempFolder folder;
		g->graphics->clearTargets();
		copyInto(targets().target2D.texture, pattern, 64, 48);
		g->graphics->render();
		// The 2D target changes after the frame was composed; the capture still holds the frame.
		copyInto(targets().target2D.texture, std::vector<uint8>(64 * 48 * 4, 255), 64, 48);
		// Asked for after render(), so the frame is already composed and present() has to take the
		// capture from it, not from the 2D target that has just been overwritten with white.
		g->graphics->requestScreenshot(folder.path("shot.png"));
		ASSERT_TRUE(g->graphics->present());
		const Image shot(folder.path("shot.png"));
		// The size checks are fatal because the comparison below reads the full 12288 bytes of the
		// pattern from this image.
		ASSERT_EQ(shot.width(), 64u);
		ASSERT_EQ(shot.height(), 48u);
		// Pattern alpha falls from 255 in the top row to 208 in the bottom one, so a capture with
		// alpha forced to 255 would fail.
		EXPECT_EQ(std::memcmp(shot.dataAsUint8(), pattern.data(), pattern.size()), 0) << "alpha included";
		ASSERT_TRUE(g->graphics->hasNewCapture());
		EXPECT_EQ(std::memcmp(g->graphics->getCapturedScreen().dataAsUint8(), pattern.data(), pattern.size()), 0);

		// An empty frame, captured: the clear colour.
		g->graphics->clearTargets();
		g->graphics->render();
		g->graphics->requestScreenshot(String());
		ASSERT_TRUE(g->graphics->present());
		EXPECT_EQ(g->graphics->getCapturedScreen()[47][63], Color(11, 22, 33, 255));
	}

	TEST_F(WindowFrameTest, VideoPicturesGoOverTheFrameAndIntoScreenRecordings)
	{
		test::TempFolder folder;
		ASSERT_TRUE(g->graphics->beginVideoRecording(folder.path("screen.mp4"), { 64, 48 }));
		// Placed at (8, 8), the picture covers pixels 8 to 23 in both directions. The checks at
		// (10, 10) and (14, 14) lie inside it, those at (60, 40) and (56, 40) outside.
		const Image red(16, 16, Color(255, 0, 0));
		for (int i = 0; i < 4; ++i)
		{
			g->graphics->clearTargets();
			g->graphics->render();
			ASSERT_TRUE(g->graphics->presentVideoFrame(red, Point{ 8, 8 }));
			g->core().swapChain.waitForRecordings();
		}
		ASSERT_TRUE(g->graphics->hasNewCapture());
		const Image& shot = g->graphics->getCapturedScreen();
		EXPECT_EQ(shot[10][10], Color(255, 0, 0, 255));
		EXPECT_EQ(shot[40][60], Color(11, 22, 33, 255)) << "the frame around the picture";
		g->graphics->endVideoRecording();
		// Ending the recording is not enough: the wait lets the recording work finish before the
		// file is decoded.
		g->core().swapChain.waitForRecordings();

		const test::DecodedVideo video = test::DecodeWithFFmpeg(folder.native("screen.mp4"), folder.native("screen"));
		ASSERT_EQ(video.width, 64);
		ASSERT_EQ(video.height, 48);
		ASSERT_EQ(video.frames.size(), 4u);
		for (const auto& frame : video.frames)
		{
			// The tolerances allow for lossy video compression, and the sample lies several pixels
			// inside the picture's edge. Upside-down rows would still be caught: row 14 would come
			// from row 33, where red is 11.
			EXPECT_NEAR(RGB(frame, 64, 14, 14)[0], 255, 40);
			EXPECT_NEAR(RGB(frame, 64, 14, 14)[1], 0, 40);
			EXPECT_NEAR(RGB(frame, 64, 56, 40)[2], 33, 20);
		}
	}

	// A video frame has no alpha: the frame is drawn straight into the window and read from there. A GIF frame
	// keeps pixels of alpha below 1 transparent: the frame that gives it one is drawn into the 2D target.
	TEST_F(WindowFrameTest, RecordingsReadTheFrameWhereItIsDrawn)
	{
		ITovelSprite& sprite = *TovelEngine::GetSprite();
		gpu::SwapChain& chain = *g->core().swapChain.chain();
		uint32 now = 1000;
		// The clock reads now by reference, so the loop moves time by changing the variable, and
		// the GIF timing does not depend on how fast the test runs.
		g->core().swapChain.setClock([&] { return now; });
		test::TempFolder folder;
		struct Case
		{
			const char* what;
			bool video;
			uint32 advance; // ms before the frame
			bool direct;
			bool captured;
		};
		// The clock reads 1010, 1020, 1020, 1040 and 1080 for the five frames. The GIF takes its
		// first frame at 1020, skips the one 20 ms later and takes the one at 60 ms. Video cases
		// must come first, because the loop starts a GIF only when it ends a running video.
		const Case cases[] = {
			{ "video", true, 10, true, true },
			{ "video, the next frame", true, 10, true, true },
			{ "GIF, a frame due", false, 0, false, true },
			{ "GIF, 20 ms later", false, 20, true, false },
			{ "GIF, 60 ms after its frame", false, 40, false, true },
		};
		// Goes up by one per frame, from 21 to 25, so the captured colour identifies its frame. It
		// also keeps a frame from being an exact repeat, which would not be drawn again and would
		// upset the window draw count.
		uint8 shade = 20;
		for (const Case& k : cases)
		{
			D3D11SwapChain& capture = g->core().swapChain;
			if (k.video && !capture.isVideoRecording())
			{
				ASSERT_TRUE(g->graphics->beginVideoRecording(folder.path("rec.mp4"), { 64, 48 }));
			}
			if (!k.video && capture.isVideoRecording())
			{
				g->graphics->endVideoRecording();
				ASSERT_TRUE(g->graphics->beginGIFRecording(folder.path("rec.gif"), { 64, 48 }));
			}
			now += k.advance;
			g->graphics->clearTargets();
			// Top and bottom differ, so that rows read in the wrong order show; each frame differs from the last.
			sprite.addRect(FloatRect{ 2, 1, 30, 9 }, Color(250, 10, ++shade));
			sprite.addRect(FloatRect{ 34, 30, 62, 47 }, Color(10, 240, 30, 128));
			const uint32 windowDraws = chain.windowDrawCount();
			g->graphics->render();
			EXPECT_EQ(chain.windowDrawCount(), windowDraws + (k.direct ? 1 : 0)) << k.what;
			const std::vector<uint8> shown = windowPixels();
			ASSERT_TRUE(g->graphics->present());
			ASSERT_EQ(g->graphics->hasNewCapture(), k.captured) << k.what;
			// Without a new capture there is nothing belonging to this frame to compare with the
			// window.
			if (!k.captured)
				continue;
			const Image& frame = g->graphics->getCapturedScreen();
			ASSERT_EQ(frame.width(), 64u);
			ASSERT_EQ(shown.size(), 64u * 48 * 4);
			int32 differing = 0;
			for (int32 y = 0; y < 48; ++y)
				for (int32 x = 0; x < 64; ++x)
				{
					const Color p = frame[y][x];
					differing += std::array<uint8, 3>{ p.r, p.g, p.b } != RGB(shown, 64, x, y);
				}
			EXPECT_EQ(differing, 0) << k.what;
			EXPECT_EQ(frame[5][10], Color(250, 10, shade, 255)) << k.what;
			g->core().swapChain.waitForRecordings();
		}
		g->graphics->endGIFRecording();
		g->core().swapChain.waitForRecordings();
	}

	TEST_F(WindowFrameTest, DrawingIntoTheBackBufferAfterTheFrameKeepsTheFrame)
	{
		const std::vector<uint8> pattern = Pattern(64, 48);
		const std::vector<uint8> white(16 * 8 * 4, 255);
		for (const bool empty : { false, true })
		{
			g->graphics->clearTargets();
			if (!empty)
				copyInto(targets().target2D.texture, pattern, 64, 48);
			g->graphics->render();
			// The frame may have gone straight to the window, yet this partial write to the back
			// buffer must land on top of it and not on stale pixels.
			copyInto(targets().backBuffer.texture, white, 16, 8);
			const std::vector<uint8> shown = windowPixels();
			// Builds the reference: the whole frame is put into the back buffer first, then the
			// same white block is copied over it.
			finalCopyThroughBackBuffer();
			copyInto(targets().backBuffer.texture, white, 16, 8);
			EXPECT_EQ(shown, windowPixels()) << (empty ? "empty" : "content");
			// (15, 7) is the last pixel of the white block and (16, 8) the first one diagonally
			// beyond it, where the pattern has 64, 40, 184.
			EXPECT_EQ(RGB(shown, 64, 15, 7), (std::array<uint8, 3>{ 255, 255, 255 }));
			EXPECT_EQ(RGB(shown, 64, 16, 8), empty ? (std::array<uint8, 3>{ 11, 22, 33 }) : RGB(pattern, 64, 16, 8));
			EXPECT_TRUE(g->graphics->present());
		}
	}

	TEST_F(WindowFrameTest, ClearsAfterAWriteAreNeverSkipped)
	{
		ASSERT_TRUE(targets().prepare(D3D11RenderTargets::Binding::PostCopy));
		RenderTarget& t = targets().post;
		const std::vector<uint8> pattern = Pattern(64, 48);
		auto cleared = [&](uint8 r) {
			const auto bytes = ReadBack(device(), t.texture);
			// Looks at the red of the first and last pixels. The pattern has 0 and 252 there, so a
			// clear that was wrongly skipped cannot pass for 40.
			return bytes[0] == r && bytes[bytes.size() - 4] == r;
		};
		struct Case
		{
			const char* what;
			std::function<void()> write;
		};
		const Case cases[] = {
			{ "copy", [&] { copyInto(t.texture, pattern, 64, 48); } },
			{ "draw", [&] {
				 const uint32 id = makeTexture(pattern, 64, 48);
				 // Binds the view directly on the context, so the write has to be noticed even
				 // when it does not come through the bind() of the render targets.
				 g->context().OMSetRenderTargets(1, &t.rtv, nullptr);
				 textures().setPS(0, id);
				 TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Resolve);
				 textures().release(id);
			 } },
		};
		for (const Case& c : cases)
		{
			t.clearColor = ColorF(Color(40, 40, 40, 255));
			t.clear(g->context());
			c.write();
			// The same colour as the clear before the write. Remembering only the last clear value
			// would make this one look redundant and leave the written pixels in place.
			t.clear(g->context());
			EXPECT_TRUE(cleared(40)) << c.what;
		}
		t.clearColor = ColorF(Color(90, 90, 90, 255));
		// Nothing was written since the last clear, so the changed colour alone must be enough to
		// make this one run.
		t.clear(g->context());
		EXPECT_TRUE(cleared(90)) << "another colour";

		// Stencil written by a draw, then the same clear again.
		DepthStencilBuffer& ds = targets().depthStencil2D;
		ds.stencil = 9;
		ds.clear(g->context());
		targets().bind(D3D11RenderTargets::Binding::Render2D);
		TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Custom);
		// Set after the full-screen draw and before the raw three-vertex Draw below, which has to
		// run with this state to write 3 into the stencil.
		g->graphics->setDepthStencilState(DepthStencilState(DepthState::None, StencilState::Replace));
		g->graphics->setStencilValue(3);
		TovelEngine::GetShader()->setVertexShader(u"FullScreenTriangle");
		TovelEngine::GetShader()->setPixelShader(u"FullScreenTriangle1xMSAA");
		g->context().Draw(3, 0);
		EXPECT_EQ(ReadBack(device(), ds.texture)[0], 3);
		// Repeats the clear to 9 from above. The read-back of 3 just before proves that the draw
		// wrote stencil, so 9 afterwards can only come from a clear that really ran.
		ds.clear(g->context());
		EXPECT_EQ(ReadBack(device(), ds.texture)[0], 9);
	}

	TEST_F(WindowFrameTest, VSyncWithoutASwapIntervalIsPacedToTheRefreshRate)
	{
		// SDL returns 0 when it accepts the interval, and then this pacing is not what is tested.
		// On other video drivers the first condition already decides, so the interval is not
		// touched.
		if (std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0 || SDL_GL_SetSwapInterval(1) == 0)
			GTEST_SKIP() << "the swap interval can be set here";
		g->graphics->setVSync(true);
		const auto start = std::chrono::steady_clock::now();
		// Seven presents have six gaps between them, and the first need not wait. At 60 Hz that is
		// 100 ms, just above the bound of 99.
		for (int i = 0; i < 7; ++i)
			ASSERT_TRUE(g->graphics->present());
		// Six periods of a display that reports no rate (60 Hz); a loaded machine only makes it longer.
		EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(99));
	}
}
