#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <functional>
#include "GLTestSupport.hpp"
#include <Engine/Graphics/CFont.hpp>
#include <Engine/Graphics/Font.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	// Text drawn by the 2D renderer on the GL device into a target wide enough for a line of large glyphs, read
	// back and set against the same text painted into an image on the CPU.
	class TextGLTest : public ::testing::Test
	{
	protected:
		static constexpr int32 Width = 480, Height = 96;

		void SetUp() override
		{
			if (!window.window)
				GTEST_SKIP() << "no GL window: " << SDL_GetError();
			g = std::make_unique<test::GraphicsEngine>(test::GLFactory(window.window), Size{ Width, Height }, window.window);
			ASSERT_TRUE(g->ok);
			ASSERT_TRUE(TovelEngine::GetFont()->init(nullptr));
		}

		void TearDown() override { g.reset(); }

		Image frame(const std::function<void()>& draws)
		{
			g->graphics->clearTargets();
			draws();
			g->graphics->render();
			const std::vector<uint8> bytes = test::ReadBack(*g->core().device.device(), g->core().renderTargets.backBuffer.texture);
			Image image(Width, Height);
			std::memcpy(image.data(), bytes.data(), std::min(bytes.size(), std::size_t(image.size_bytes())));
			return image;
		}

		// Pixels further apart than the tolerance in any channel, and pixels lit (not the background) in each.
		struct Comparison
		{
			int32 differing = 0, litA = 0, litB = 0;
		};
		static Comparison Compare(const Image& a, const Image& b, const Color& background, int32 tolerance)
		{
			Comparison c;
			for (uint32 y = 0; y < a.height(); ++y)
				for (uint32 x = 0; x < a.width(); ++x)
				{
					const Color p = a[y][x], q = b[y][x];
					c.differing += std::abs(p.r - q.r) > tolerance || std::abs(p.g - q.g) > tolerance || std::abs(p.b - q.b) > tolerance;
					c.litA += p.r != background.r || p.g != background.g || p.b != background.b;
					c.litB += q.r != background.r || q.g != background.g || q.b != background.b;
				}
			return c;
		}

		test::GLWindow window{ false, Width, Height };
		std::unique_ptr<test::GraphicsEngine> g;
	};

	TEST_F(TextGLTest, GlyphsOnScreenEqualTheTextPaintedIntoAnImageAsTheAtlasFillsAndGrows)
	{
		// The default face draws accents above its cell and tails below it.
		const Font font(40, u"Meiryo");
		const String text = u"ÀÉÎÔÛ gjpqy";
		const Color background(11, 22, 33, 255);
		const Vec2 at{ 4, 2 };
		ASSERT_LE(font(text).region(Point{ 4, 2 }).w + 4, Width);

		Image painted(Width, Height, background);
		TovelEngine::GetFont()->paintToImage(font.id(), painted, text, Point{ 4, 2 }, TextOptions{ 1.0, Color(255, 255, 255) });

		const Image first = frame([&] { font(text).draw(at, Color(255, 255, 255)); });
		const Comparison c = Compare(first, painted, background, 2);
		EXPECT_EQ(c.differing, 0) << "lit on screen " << c.litA << ", painted " << c.litB;
		EXPECT_GT(c.litB, 2000);

		// Hundreds of glyphs more: rows below the first ones, and a taller atlas that took the old one's pixels.
		const FontData& data = *static_cast<CFont*>(TovelEngine::GetFont())->record(font.id());
		const int32 height = data.atlasHeight;
		String many;
		for (char16_t ch = u'\u4E00'; ch < u'\u4E00' + 400; ++ch)
			many += ch;
		frame([&] { font(many).draw(Vec2{ 0, 200 }, Color(255, 255, 255)); });
		EXPECT_GT(data.atlasHeight, height) << "the atlas grew";
		const Image again = frame([&] { font(text).draw(at, Color(255, 255, 255)); });
		EXPECT_EQ(Compare(again, first, background, 0).differing, 0);
		EXPECT_EQ(Compare(again, painted, background, 2).differing, 0);
	}
}
