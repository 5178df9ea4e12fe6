/*
 * Draws small 2D scenes on a GL device and checks the pixels read back from a 64 x 48 target. Each
 * test hands its drawing to frame() as a callback and then reads the result through at() or the
 * raw bytes in pixels. The first tests check exact places and colours. The later ones draw one
 * scene with a renderer option off, keep a copy of pixels as the reference, turn the option on and
 * compare. A plain frame drawn in between overwrites pixels, so a second scene that failed to draw
 * could not pass on the reference's leftovers.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include "GLTestSupport.hpp"
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Graphics/Font.hpp>
#include <Engine/Graphics/ITovelSprite.hpp>
#include <Engine/Graphics/TexturedQuad.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	namespace
	{
		// The colour a pixel has where nothing was drawn. Its odd channel values differ from the
		// colours the scenes use, so an untouched pixel is not mistaken for a drawn one.
		const Color Clear(11, 22, 33, 255);

		// How many pixels of two frames of the same size differ.
		int32 DifferingPixels(const std::vector<uint8>& a, const std::vector<uint8>& b)
		{
			// Counts whole pixels, not channels: a pixel that differs in three channels adds one.
			int32 differing = 0;
			// The bounds stop at the shorter frame and at an incomplete last pixel. Frames of
			// unequal size are therefore compared only over their common start, and two empty ones
			// give 0.
			for (std::size_t i = 0; i + 4 <= a.size() && i + 4 <= b.size(); i += 4)
				differing += std::memcmp(&a[i], &b[i], 4) != 0;
			return differing;
		}
	}

	// Frames drawn by the 2D renderer on the GL device, read back from the 64 x 48 back buffer.
	using Sprite2DGLTest = test::FrameReadBackTest;

	// A rectangle at 10 with width 10 covers pixels 10 to 19, so the checks take its first and
	// last pixel and the neighbours just outside.
	TEST_F(Sprite2DGLTest, SolidAndBlendedRectangles)
	{
		frame([] {
			Rect{ 10, 10, 10, 10 }.draw(Color(255, 0, 0));
			Rect{ 30, 10, 10, 10 }.draw(Color(255, 255, 255, 128));
		});
		EXPECT_EQ(at(10, 10), Color(255, 0, 0));
		EXPECT_EQ(at(19, 19), Color(255, 0, 0));
		EXPECT_EQ(at(20, 20), Clear) << "the right and bottom edges are outside";
		EXPECT_EQ(at(9, 15), Clear);
		// Source-over blending by hand, with alpha 128 of 255: red is 11 + 244 * 128 / 255 = 11 +
		// 122 = 133, and the whole colour is (133, 138, 144). Integer division cuts off the
		// fraction where the device may round, hence Near() instead of equality.
		const Color blended(uint8(11 + (255 - 11) * 128 / 255), uint8(22 + (255 - 22) * 128 / 255), uint8(33 + (255 - 33) * 128 / 255));
		EXPECT_TRUE(Near(at(35, 15), blended)) << int(at(35, 15).r) << "," << int(at(35, 15).g) << "," << int(at(35, 15).b);
	}

	TEST_F(Sprite2DGLTest, TexturedQuadSamplesItsTexels)
	{
		// Rows run from the top: red and green, then blue and white. The pitch of 8 passed below
		// is two texels of four bytes.
		const uint8 texels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
		const Texture texture(2, 2, texels, sizeof(texels), 8, TextureFormat::R8G8B8A8_Unorm);
		frame([&] {
			// Point sampling keeps the four colours unmixed. Over 16 pixels each texel spans 8, so
			// every corner pixel of the rectangle shows exactly one texel; linear filtering would
			// blend them near the middle.
			TovelEngine::GetSprite()->setSamplerState(0, SamplerState::ClampPoint);
			Rect{ 8, 8, 16, 16 }(texture).draw(Color(255, 255, 255));
			// Scaled to 4 x 4 and placed at (40, 8), the picture ends at pixel (43, 11), which
			// must show the last texel, white.
			texture.resize(Vec2{ 4, 4 }).draw(Vec2{ 40, 8 }, Color(255, 255, 255, 255));
		});
		EXPECT_EQ(at(8, 8), Color(255, 0, 0));
		EXPECT_EQ(at(23, 8), Color(0, 255, 0));
		EXPECT_EQ(at(8, 23), Color(0, 0, 255));
		EXPECT_EQ(at(23, 23), Color(255, 255, 255));
		EXPECT_EQ(at(24, 24), Clear);
		EXPECT_EQ(at(43, 11), Color(255, 255, 255));
	}

	// The disc's bounding square spans 22 to 41 across and 14 to 33 down. The centre of pixel (23,
	// 15) lies 8.5 from the middle on both axes, about 12 away and so outside the radius of 10.
	// The line of thickness 2 around y = 44 fills rows 43 and 44 only.
	TEST_F(Sprite2DGLTest, CircleFromTheCircleTextureAndALine)
	{
		frame([] {
			Circle{ Vec2{ 32, 24 }, 10 }.draw(Color(0, 255, 0));
			Line{ Vec2{ 2, 44 }, Vec2{ 60, 44 } }.draw(2, Color(255, 255, 0));
		});
		EXPECT_EQ(at(32, 24), Color(0, 255, 0)) << "the disc's middle is opaque";
		EXPECT_EQ(at(32, 16), Color(0, 255, 0));
		EXPECT_EQ(at(23, 15), Clear) << "the bounding square's corner is outside the disc";
		EXPECT_EQ(at(32, 36), Clear);
		EXPECT_EQ(at(30, 43), Color(255, 255, 0));
		EXPECT_EQ(at(30, 44), Color(255, 255, 0));
		EXPECT_EQ(at(30, 42), Clear);
		EXPECT_EQ(at(30, 45), Clear);
	}

	TEST_F(Sprite2DGLTest, TextGlyphPixelsFallInsideTheTextsRegion)
	{
		// The text tests need the font system started first; if that fails, the assertion ends the
		// test before a Font is made.
		ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
		const Font font(8, u"M+ 1p medium");
		const DrawableString text = font(u"Tg 文");
		frame([&] { text.draw(Vec2{ 3, 5 }, Color(255, 255, 255)); });
		const Rect region = text.region(Point{ 3, 5 });
		// The text has to fit the target's width. Otherwise pixels cut off at the right edge could
		// not be seen by the loop below.
		ASSERT_LE(region.x + region.w, 64);
		int32 lit = 0;
		for (int32 y = 0; y < 48; ++y)
			for (int32 x = 0; x < 64; ++x)
			{
				if (at(x, y) == Clear)
					continue;
				++lit;
				EXPECT_TRUE(x >= region.x && x < region.x + region.w && y >= region.y && y < region.y + region.h) << x << "," << y;
			}
		// Guards against an empty result: with no glyph drawn, the loop above would have nothing
		// to reject and would pass.
		EXPECT_GT(lit, 40);
	}
	// Draws the scene with every picture on its own texture, then with the shared atlas, and wants
	// identical bytes. A separate first pass checks that the common part of the scene really runs
	// from one texture.
	TEST_F(Sprite2DGLTest, SharedAtlasGivesTheSamePixelsAsEachPicturesOwnTexture)
	{
		ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
		const Font font(8, u"M+ 1p medium");
		const DrawableString text = font(u"Ag");
		const Font bigFont(13, u"M+ 1p medium");
		const DrawableString big = bigFont(u"Wy");
		auto* sprite = static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite());
		// With an empty atlas both passes would use the pictures' own textures and the comparison
		// would prove nothing.
		ASSERT_FALSE(sprite->atlasTexture().isEmpty());
		// Shadows, rounded panels, discs and frames at the sizes the GUIs use and smaller, moved by fractions of a
		// pixel, under a scale, and with other samplers.
		const auto scene = [&](float shift, bool all) {
			Rect{ 6, 6, 40, 28 }.drawShadow(Vec2{ 0, 5 }, 20, 2, Color(0, 0, 0, 153));
			RoundRect{ RectF{ 6 + shift, 6, 40, 28 }, 8 }.draw(Color(242, 242, 242));
			RoundRect{ RectF{ 6, 6, 40, 12 }, 8 }.drawTopRounded(Color(226, 226, 226));
			Rect{ 6, 16, 40, 2 }.draw(Color(0, 0, 0, 16), Color(0, 0, 0, 16), Color(0, 0, 0, 0), Color(0, 0, 0, 0));
			text.draw(Vec2{ 10, 8 }, Color(0, 0, 0));
			RoundRect{ RectF{ 10 + shift, 22, 16, 9 }, 4 }.drawFrame(0.5, 0.5, Color(90, 90, 200));
			Rect{ 12, 24, 20, 8 }.drawShadow(Vec2{ 0, 3.2 }, 7, -2, Color(0, 0, 0, 128));
			RoundRect{ RectF{ 12, 24, 20, 8 }, 7 }.draw(Color(200, 220, 255));
			Circle{ Vec2{ 52 + shift, 36 }, 9 }.draw(Color(0, 160, 0, 180));
			Rect{ 44, 4, 16, 10 }.drawShadow(Vec2{ 0, 3.2 }, 2, 0, Color(0, 0, 0, 200));
			text.draw(Vec2{ 40, 30 }, Color(200, 0, 0));
			text.draw(Vec2{ 20.5 + shift, 12.25 }, Color(0, 90, 0, 160));
			// Scales by 1.5 and moves the origin to (30, 28 + shift), so the glyphs are enlarged
			// and also land between pixels.
			TovelEngine::GetSprite()->setTransform(Mat3x2{ 1.5f, 0.0f, 0.0f, 1.5f, 30.0f, 28.0f + shift });
			text.draw(Vec2{ 0, 0 }, Color(0, 0, 160));
			TovelEngine::GetSprite()->setTransform(Mat3x2::Identity());
			// The part above is what must bind one texture. The part below uses others as well, so
			// it runs only for the pixel comparison.
			if (!all)
				return;
			// Left on their own textures: small discs and corners, shrunk text and corners, point sampling, and a
			// second font's glyphs once the atlas has no room for them.
			big.draw(Vec2{ 2, 26 + shift }, Color(40, 40, 40));
			Circle{ Vec2{ 40, 40 + shift }, 1.5 }.draw(Color(255, 0, 0));
			RoundRect{ RectF{ 30, 40, 8, 5 }, 1 }.draw(Color(0, 0, 255, 200));
			TovelEngine::GetSprite()->setTransform(Mat3x2{ 0.7f, 0.0f, 0.0f, 0.7f, 2.0f, 36.0f });
			text.draw(Vec2{ 0, 0 }, Color(160, 0, 160));
			// Uneven shrinking: the 40 x 30 panel becomes 12 x 13.5 pixels and its corner radius
			// of 10 becomes 3 by 4.5.
			TovelEngine::GetSprite()->setTransform(Mat3x2{ 0.3f, 0.0f, 0.0f, 0.45f, 40.0f + shift, 2.0f });
			RoundRect{ RectF{ 0, 0, 40, 30 }, 10 }.draw(Color(250, 120, 0));
			Rect{ 0, 0, 40, 30 }.drawShadow(Vec2{ 0, 5 }, 20, 2, Color(0, 0, 0, 153));
			TovelEngine::GetSprite()->setTransform(Mat3x2::Identity());
			TovelEngine::GetSprite()->setSamplerState(0, SamplerState::ClampPoint);
			Circle{ Vec2{ 20, 40 }, 6 }.draw(Color(255, 255, 0));
			Rect{ 2, 38, 10, 8 }.drawShadow(Vec2{ 0, 1 }, 4, 0, Color(0, 0, 0, 255));
			// State set in one frame carries into the next, so the sampler goes back to its
			// default here. Otherwise the next pass would start with point sampling and differ for
			// that reason alone.
			TovelEngine::GetSprite()->setSamplerState(0, SamplerState::WrapLinear);
		};
		// Once on whole pixels and once between them, where filtering weights differ and a wrong
		// atlas coordinate would show.
		for (const float shift : { 0.0f, 0.37f })
		{
			// What the GUIs draw binds only the atlas.
			sprite->setSharedAtlas(true);
			int32 textures = 0;
			// The commands are counted inside the callback, after the scene is queued and before
			// the frame is replayed. Texture commands whose first payload word is zero are left
			// out.
			frame([&] {
				scene(shift, false);
				for (const SpriteCommand& c : sprite->commands())
					textures += c.type == SpriteCommandType::Texture && c.payload[0] != 0;
			});
			EXPECT_EQ(textures, 1) << "shift " << shift;

			sprite->setSharedAtlas(false);
			frame([&] { scene(shift, true); });
			// A copy is needed, because the next frame() replaces the contents of pixels.
			const std::vector<uint8> own = pixels;
			sprite->setSharedAtlas(true);
			frame([] { Rect{ 0, 0, 64, 48 }.draw(Color(1, 2, 3)); });
			frame([&] { scene(shift, true); });
			int32 differing = 0, drawn = 0;
			// Turns a byte offset into a pixel: i = 1000 is pixel 250, which is column 250 % 64 =
			// 58 of row 250 / 64 = 3. The drawn count has to pass 1500 of the 3072 pixels, so two
			// blank frames cannot count as equal.
			for (std::size_t i = 0; i < pixels.size(); i += 4)
			{
				differing += std::memcmp(&pixels[i], &own[i], 4) != 0;
				drawn += !(at(int(i / 4 % 64), int(i / 4 / 64)) == Clear);
			}
			EXPECT_EQ(differing, 0) << "shift " << shift;
			EXPECT_GT(drawn, 1500) << "the scene covers most of the target";
		}
	}

	// The same scene is drawn as triangles and as quads, and not one pixel may differ. The
	// device's quadDraws counter shows that each pass took the path it was meant to take.
	TEST_F(Sprite2DGLTest, RectangleRunsDrawnAsQuadsGiveTheTrianglesPixels)
	{
		auto* sprite = static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite());
		// Without quads on the device the counter could not rise and there would be no second path
		// to compare. The skip comes before any option is changed.
		if (!device().backend().supportsQuads())
			GTEST_SKIP() << "the device takes no quads";
		ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
		const Font font(8, u"M+ 1p medium");
		const DrawableString text = font(u"Ag");
		// The second and fourth texels are translucent (alpha 128 and 60), so a pixel covered
		// twice along a seam would blend to another colour.
		const uint8 texels[16] = { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 60 };
		const Texture texture(2, 2, texels, sizeof(texels), 8, TextureFormat::R8G8B8A8_Unorm);
		ITovelSprite* s = TovelEngine::GetSprite();
		// Runs of rectangles at fractions of a pixel, mirrored, turned and scaled, between shapes that stay
		// triangles (gradients, discs, free quads) and a wireframe run.
		const auto scene = [&](float shift) {
			// The rectangles are 4 wide and start 5.3 apart, so each begins at another fraction of
			// a pixel. The last runs from 60.3 to 64.3 at shift 0, just over the right edge.
			for (int i = 0; i < 12; ++i)
				s->addTexturedRect(texture, FloatRect{ 2 + i * 5.3f + shift, 2.0f, 6 + i * 5.3f + shift, 8.0f }, FloatRect{ 0, 0, 1, 1 }, Color(255, 255, 255, uint8(120 + i * 10)));
			Rect{ 4, 12, 20, 8 }.draw(Color(200, 30, 30, 200));
			Rect{ 26, 12, 20, 8 }.draw(Color(0, 0, 0), Color(255, 0, 0), Color(0, 255, 0), Color(0, 0, 255));
			// Left and right are swapped in the position and in the texture coordinates too. The
			// two mirrorings cancel in the picture, but the corners arrive in reversed order.
			s->addTexturedRect(texture, FloatRect{ 58.5f, 12.0f, 48.0f + shift, 20.0f }, FloatRect{ 1.0f, 0.0f, 0.0f, 1.0f }, Color(255, 255, 255));
			text.draw(Vec2{ 3 + shift, 22 }, Color(250, 250, 0));
			Circle{ Vec2{ 40, 30 }, 5 }.draw(Color(0, 200, 0));
			s->addQuad(FloatQuad{ Float2{ 50, 24 }, Float2{ 62, 26 }, Float2{ 48, 34 }, Float2{ 63, 33 } }, Color(0, 120, 255));
			// A pure turn, since 0.8 * 0.8 + 0.6 * 0.6 = 1: the sides keep their length but no
			// longer follow the pixel grid.
			s->setTransform(Mat3x2{ 0.8f, 0.6f, -0.6f, 0.8f, 20.0f + shift, 30.0f });
			for (int i = 0; i < 4; ++i)
				Rect{ i * 5, 0, 4, 9 }(texture).draw(Color(255, 255, 255));
			text.draw(Vec2{ 0, 8 }, Color(255, 255, 255));
			s->setTransform(Mat3x2::Identity());
			s->setRasterizerState(RasterizerState::WireframeCullNone);
			Rect{ 44, 38, 16, 8 }.draw(Color(255, 128, 0));
			// Back to solid filling, as the state would carry over and turn the next frame into
			// wireframe.
			s->setRasterizerState(RasterizerState::SolidCullNone);
		};
		for (const float shift : { 0.0f, 0.43f })
		{
			sprite->setQuads(false);
			// Read before the reference frame, so that the equality below proves this frame used
			// triangles alone.
			const uint32 before = device().immediateContext().counters().quadDraws;
			frame([&] { scene(shift); });
			EXPECT_EQ(device().immediateContext().counters().quadDraws, before);
			const std::vector<uint8> triangles = pixels;
			sprite->setQuads(true);
			frame([] { Rect{ 0, 0, 64, 48 }.draw(Color(1, 2, 3)); });
			// Read again after the filler frame, whose own rectangle may be drawn as a quad and
			// must not be counted.
			const uint32 quadDraws = device().immediateContext().counters().quadDraws;
			frame([&] { scene(shift); });
			EXPECT_GE(device().immediateContext().counters().quadDraws - quadDraws, 3u) << "shift " << shift;
			EXPECT_EQ(DifferingPixels(pixels, triangles), 0) << "shift " << shift;
		}
	}

	TEST_F(Sprite2DGLTest, RectangleRunsOverTheTargetsEdgesAreDrawnApartAndThoseOutsideItNotAtAll)
	{
		auto* sprite = static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite());
		if (!device().backend().supportsQuads())
			GTEST_SKIP() << "the device takes no quads";
		const uint8 texels[16] = { 255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 60 };
		const Texture texture(2, 2, texels, sizeof(texels), 8, TextureFormat::R8G8B8A8_Unorm);
		ITovelSprite* s = TovelEngine::GetSprite();
		// One run on the 64 x 48 target, overlapping and translucent: inside (one on its corner), over the left
		// edge, inside, two wholly outside, over the bottom right corner, inside. Five calls: the two outside draw
		// nothing, and each of the others keeps its place in the order.
		const FloatRect rects[] = { { 0, 0, 20, 12 }, { -5.5f, 5, 10, 15 }, { 8, 8, 30.5f, 20 }, { 70, 10, 80, 20 }, { -20, -20, -1, -1 },
			{ 50, 40.5f, 70, 60 }, { 40, 30, 64, 48 } };
		const auto scene = [&](const Mat3x2& transform) {
			s->setTransform(transform);
			// Each rectangle gets its own green and alpha, from 255 and 110 for the first to 75
			// and 230 for the last. Where they overlap, a changed order therefore changes the
			// blended colour.
			for (std::size_t i = 0; i < std::size(rects); ++i)
				s->addTexturedRect(texture, rects[i], FloatRect{ 0, 0, 1, 1 }, Color(255, uint8(255 - i * 30), 255, uint8(110 + i * 20)));
			s->setTransform(Mat3x2::Identity());
		};
		// As they are, and mirrored across the target (the same places, told apart after the transform).
		for (const Mat3x2& transform : { Mat3x2::Identity(), Mat3x2{ -1.0f, 0.0f, 0.0f, 1.0f, 64.0f, 0.0f } })
		{
			sprite->setQuads(false);
			frame([&] { scene(transform); });
			const std::vector<uint8> triangles = pixels;
			sprite->setQuads(true);
			frame([] { Rect{ 0, 0, 64, 48 }.draw(Color(1, 2, 3)); });
			const uint32 quadDraws = device().immediateContext().counters().quadDraws;
			frame([&] { scene(transform); });
			// The mirroring sends x to 64 - x: the rectangle from -5.5 to 10 lands on 54 to 69.5
			// and now crosses the right edge, while the one from 70 to 80 lands at -16 to -6,
			// still outside. The count of five holds only if the edges are tested on transformed
			// positions.
			EXPECT_EQ(device().immediateContext().counters().quadDraws - quadDraws, 5u) << "mirrored " << (transform._11 < 0);
			EXPECT_EQ(DifferingPixels(pixels, triangles), 0) << "mirrored " << (transform._11 < 0);
			int32 drawn = 0;
			for (std::size_t i = 0; i < pixels.size(); i += 4)
				drawn += std::memcmp(&pixels[i], &Clear, 4) != 0;
			EXPECT_GT(drawn, 900) << "the scene draws";
		}
	}

	TEST_F(Sprite2DGLTest, LongRunsOfRectanglesDrawnInPiecesKeepEveryRectangleInItsOrder)
	{
		auto* sprite = static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite());
		if (!device().backend().supportsQuads())
			GTEST_SKIP() << "the device takes no quads";
		// 8000 faint rectangles in one run, each at its own place and colour: one lost, doubled or reordered
		// changes the blend of the pixels under it.
		const auto scene = [] {
			// The seed is set inside the lambda, so both frames draw the same sequence.
			uint32 seed = 12345;
			// Unsigned overflow wraps, which this generator relies on. The shift drops the lowest
			// bits, which repeat after short periods.
			const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
			for (int i = 0; i < 8000; ++i)
			{
				// x is at most 61 and y at most 45, and sides are 1 to 3, so nothing passes 64 or
				// 48. No rectangle crosses the target's edge, which would split the run.
				const int32 x = int32(next() % 62), y = int32(next() % 46);
				Rect{ x, y, 1 + int32(next() % 3), 1 + int32(next() % 3) }.draw(
					Color(uint8(next()), uint8(next()), uint8(next()), uint8(20 + next() % 40)));
			}
		};
		sprite->setQuads(false);
		frame(scene);
		const std::vector<uint8> triangles = pixels;
		sprite->setQuads(true);
		frame([] { Rect{ 0, 0, 64, 48 }.draw(Color(1, 2, 3)); });
		const uint32 quadDraws = device().immediateContext().counters().quadDraws;
		frame(scene);
		// 8000 rectangles take 32000 vertices, under the 32768 that one batch holds, so a single
		// quad draw has to carry them.
		EXPECT_EQ(device().immediateContext().counters().quadDraws - quadDraws, 1u);
		EXPECT_EQ(DifferingPixels(pixels, triangles), 0);
	}

	TEST_F(Sprite2DGLTest, RectanglesWithoutTheirTransparentMarginsGiveTheWholeRectanglesPixels)
	{
		auto* sprite = static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite());
		// Transparent but coloured margins around texels 3..12 x 2..9 of a 16 x 12 picture, whose alpha varies.
		Image image(16, 12);
		// Inside the visible block alpha runs from 96 at column 3 to 204 at column 12. The margins
		// have alpha 0 but a strong colour, which shows up if they are blended wrongly.
		for (uint32 y = 0; y < 12; ++y)
			for (uint32 x = 0; x < 16; ++x)
				image[y][x] = (x >= 3 && x <= 12 && y >= 2 && y <= 9) ? Color(uint8(x * 16), uint8(255 - y * 20), 90, uint8(60 + x * 12)) : Color(250, 240, 10, 0);
		const Texture texture(image);
		ITovelSprite* s = TovelEngine::GetSprite();
		// At fractions of a pixel, scaled, mirrored, in parts, turned; with each blend and sampler kind. Opaque and
		// multiplicative blending show the margins, and a point sample on a texel's edge can take either texel, so
		// those keep them.
		const auto scene = [&] {
			const BlendState blends[] = { BlendState::AlphaBlend, BlendState::Additive, BlendState::Subtractive, BlendState::Opaque, BlendState::Multiplicative };
			const SamplerState samplers[] = { SamplerState::WrapLinear, SamplerState::ClampPoint, SamplerState::MirrorLinear };
			for (int i = 0; i < 5; ++i)
			{
				s->setBlendState(blends[i]);
				s->setSamplerState(0, samplers[i % 3]);
				// Columns start 12.4 apart; the last begins at 50.9 and its widest rectangle ends
				// at 62.2, still on the target.
				const float x = 1.3f + i * 12.4f;
				s->addTexturedRect(texture, FloatRect{ x, 1.7f, x + 11.3f, 10.2f }, FloatRect{ 0, 0, 1, 1 }, Color(255, 255, 255, 230));
				s->addTexturedRect(texture, FloatRect{ x, 12.4f, x + 7.1f, 30.6f }, FloatRect{ 1, 0, 0, 1 }, Color(200, 255, 255));
				// Takes a part of the picture: across, 0.1 to 0.7 is texel 1.6 to 11.2, so the
				// left cut lies in the margin and the right one inside the visible block.
				s->addTexturedRect(texture, FloatRect{ x + 1, 31.2f, x + 10.5f, 36.9f }, FloatRect{ 0.1f, 0.05f, 0.7f, 0.95f }, Color(255, 255, 255));
			}
			s->setBlendState(BlendState::AlphaBlend);
			s->setSamplerState(0, SamplerState::WrapLinear);
			s->setTransform(Mat3x2{ 0.8f, 0.6f, -0.6f, 0.8f, 30.0f, 30.0f });
			s->addTexturedRect(texture, FloatRect{ 0.25f, 0.5f, 20.5f, 14.0f }, FloatRect{ 0, 0, 1, 1 }, Color(255, 255, 255));
			s->setTransform(Mat3x2::Identity());
		};
		sprite->setTrimming(false);
		frame(scene);
		const std::vector<uint8> whole = pixels;
		sprite->setTrimming(true);
		frame([] { Rect{ 0, 0, 64, 48 }.draw(Color(1, 2, 3)); });
		frame(scene);
		sprite->setTrimming(false);
		// The trimmed rectangles' texture coordinates are interpolated from other corners: a level's rounding at most.
		int32 differing = 0, beyondRounding = 0;
		// Counts bytes, not pixels as DifferingPixels does: at most 8 of the 12288 channel values
		// may be off, and each by one level.
		for (std::size_t i = 0; i < pixels.size(); ++i)
		{
			differing += pixels[i] != whole[i];
			beyondRounding += std::abs(int(pixels[i]) - int(whole[i])) > 1;
		}
		EXPECT_EQ(beyondRounding, 0);
		EXPECT_LE(differing, 8);
		// Looks at pixel (3, 20), inside the first tall mirrored rectangle, where a visible texel
		// must have changed the background.
		EXPECT_NE(std::memcmp(whole.data() + (20 * 64 + 3) * 4, &Clear, 4), 0) << "the scene draws";
	}
}
