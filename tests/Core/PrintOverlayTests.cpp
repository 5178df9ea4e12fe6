/*
 * Checks the text overlay: how printed text is cut into lines, how many lines are kept, and which
 * glyph quads drawing produces. print fills a list of finished lines and one partial line, addText
 * places single texts, and draw turns both into quads in the sprite batch, where the tests read
 * corners and colours back. The window's size decides the wrap width and the number of lines
 * shown, so the tests that print set it first.
 */
#include <gtest/gtest.h>
#include <string>
#include "Graphics/FontTestSupport.hpp"
#include "support/MouseDriver.hpp"
#include <Engine/Core/CApplicationUtility.hpp>

namespace tvl
{
	// The overlay's font on fixed-box glyphs: size 11 is 22 high.
	class PrintOverlayTest : public test::FontTest
	{
	protected:
		void SetUp() override
		{
			test::FontTest::SetUp();
			fonts();
		}

		static CApplicationUtility& overlay() { return *static_cast<CApplicationUtility*>(TovelEngine::GetApplicationUtility()); }

		void window(int width, int height)
		{
			// The old driver is destroyed before the new one is made; a plain assignment would
			// have both alive for a moment.
			mouse.reset();
			mouse = std::make_unique<test::MouseDriver>(width, height);
			mouse->frame();
		}

		// The glyph quads' top-left corners and colours, in drawing order.
		std::vector<std::pair<Float2, Color>> glyphs()
		{
			std::vector<std::pair<Float2, Color>> out;
			// A glyph is a quad of four vertices, the first being its top-left corner.
			for (uint32 i = 0; i < sprite().vertexWritePos(); i += 4)
				out.emplace_back(sprite().vertices()[i].pos, sprite().vertices()[i].color);
			return out;
		}

		std::unique_ptr<test::MouseDriver> mouse;
	};

	TEST_F(PrintOverlayTest, LinesWrapAtAWidthOfTheWindow)
	{
		window(640, 480);
		overlay().print(String(50, u'x'));
		ASSERT_EQ(overlay().lines().size(), 1u);
		EXPECT_EQ(overlay().lines()[0].size(), 40u) << "640 / 16";
		EXPECT_EQ(overlay().partialLine().size(), 10u);

		overlay().clearPrint();
		window(100, 480);
		// 100 / 16 gives 6, so the minimum of 10 applies: 13 letters become 10 and 3. The last
		// line feed closes "n" and leaves the partial line empty.
		overlay().print(u"abcdefghijklm\nn\n");
		EXPECT_EQ(overlay().lines(), (std::deque<String>{ u"abcdefghij", u"klm", u"n" })) << "at least 10; line feeds are not kept";
		EXPECT_EQ(overlay().partialLine(), u"");

		// With the 3 lines above, 101 more make 104. The limit of 100 drops those 3 and "0".
		for (int i = 0; i < 101; ++i)
			overlay().print(Format(i, u'\n'));
		EXPECT_EQ(overlay().lines().size(), 100u);
		EXPECT_EQ(overlay().lines().front(), u"1") << "the oldest are pushed out";
		overlay().clearPrint();
		EXPECT_TRUE(overlay().lines().empty());
	}

	TEST_F(PrintOverlayTest, NothingToShowMakesNoFont)
	{
		overlay().draw();
		EXPECT_TRUE(overlay().font().isEmpty());
		EXPECT_TRUE(sprite().isEmpty());
	}

	TEST_F(PrintOverlayTest, ShadowedTextsAndTheLastLinesThatFit)
	{
		// (100 - 30) / 22 = 3 lines: at least 5 are shown.
		window(640, 100);
		for (const char16_t* line : { u"1\n", u"2\n", u"3\n", u"4\n", u"5\n", u"6\n" })
			overlay().print(line);
		overlay().print(u"7");
		overlay().addText(u"P", Vec2{ 200, 50 }, false);
		overlay().addText(u"CC", Vec2{ 300, 50 }, true);
		overlay().draw();
		EXPECT_FALSE(overlay().font().isEmpty());
		const Color black(0, 0, 0, 255), white(255, 255, 255, 255);
		const auto g = glyphs();
		// "P" gives 1 glyph, "CC" 2 and the six lines shown 1 each, all doubled by their shadows.
		ASSERT_EQ(g.size(), 2u + 4u + 12u);
		// The placed texts, shadow first; a 6-wide glyph sits 8 below the line's top (ascent 16 - origin 8).
		EXPECT_EQ(g[0], std::make_pair(Float2{ 201, 59 }, black));
		EXPECT_EQ(g[1], std::make_pair(Float2{ 200, 58 }, white));
		EXPECT_EQ(g[2], std::make_pair(Float2{ 300 - 6 + 1, 50 - 11 + 1 + 8 }, black)) << "centred on the point";
		EXPECT_EQ(g[4].first, (Float2{ 294, 47 }));
		// Lines 2 to 6 and the partial line, shadow at (11, 11), then the text at (10, 10).
		EXPECT_EQ(g[6], std::make_pair(Float2{ 11, 19 }, black));
		EXPECT_EQ(g[11].first, (Float2{ 11, 19 + 5 * 22 }));
		EXPECT_EQ(g[12], std::make_pair(Float2{ 10, 18 }, white));
		// Empties the batch, so the next count holds the second drawing alone.
		sprite().flush();

		overlay().draw();
		EXPECT_EQ(glyphs().size(), 12u) << "placed texts last one frame";
	}
}
