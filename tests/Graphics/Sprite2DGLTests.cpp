#include <gtest/gtest.h>
#include <cstdlib>
#include "GLTestSupport.hpp"
#include <Engine/Graphics/Font.hpp>
#include <Engine/Graphics/ITovelSprite.hpp>
#include <Engine/Graphics/TexturedQuad.hpp>

namespace tvl
{
	namespace
	{
		const Color Clear(11, 22, 33, 255);
	}

	// Frames drawn by the 2D renderer on the GL device, read back from the 64 x 48 back buffer.
	using Sprite2DGLTest = test::FrameReadBackTest;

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
		const Color blended(uint8(11 + (255 - 11) * 128 / 255), uint8(22 + (255 - 22) * 128 / 255), uint8(33 + (255 - 33) * 128 / 255));
		EXPECT_TRUE(Near(at(35, 15), blended)) << int(at(35, 15).r) << "," << int(at(35, 15).g) << "," << int(at(35, 15).b);
	}

	TEST_F(Sprite2DGLTest, TexturedQuadSamplesItsTexels)
	{
		const uint8 texels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
		const Texture texture(2, 2, texels, sizeof(texels), 8, TextureFormat::R8G8B8A8_Unorm);
		frame([&] {
			TovelEngine::GetSprite()->setSamplerState(0, SamplerState::ClampPoint);
			Rect{ 8, 8, 16, 16 }(texture).draw(Color(255, 255, 255));
			texture.resize(Vec2{ 4, 4 }).draw(Vec2{ 40, 8 }, Color(255, 255, 255, 255));
		});
		EXPECT_EQ(at(8, 8), Color(255, 0, 0));
		EXPECT_EQ(at(23, 8), Color(0, 255, 0));
		EXPECT_EQ(at(8, 23), Color(0, 0, 255));
		EXPECT_EQ(at(23, 23), Color(255, 255, 255));
		EXPECT_EQ(at(24, 24), Clear);
		EXPECT_EQ(at(43, 11), Color(255, 255, 255));
	}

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
		ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
		const Font font(8, u"M+ 1p medium");
		const DrawableString text = font(u"Tg 文");
		frame([&] { text.draw(Vec2{ 3, 5 }, Color(255, 255, 255)); });
		const Rect region = text.region(Point{ 3, 5 });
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
		EXPECT_GT(lit, 40);
	}
}
