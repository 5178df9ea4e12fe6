/*
 * Checks measuring, drawing, fitting and painting of text against glyph boxes set by hand, so each
 * expected number can be worked out from box sizes and advances. A test writes any special boxes
 * into state->glyphs, makes a font, and then measures, draws or paints with its id. Measured and
 * fitted results come back as values, drawn glyphs are read from the sprite batch's vertices and
 * commands, and painted ones from image pixels. Boxes are set before the font is made, and the
 * batch is flushed between draws that are counted separately.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include "FontTestSupport.hpp"
#include <Engine/Graphics/Font.hpp>

namespace tvl
{
	using test::FakeGlyph;

	// Layout on fixed boxes: a font of size 10 is 20 high with ascent 15; most glyphs are 6 x 10, origin (0, 8),
	// advance 6; the space advances 5.
	class TextTest : public test::FontTest
	{
	protected:
		uint32 font(FontStyle style = FontStyle::Regular) { return fonts().create(u"Face", 10, style); }
	};

	TEST_F(TextTest, RegionsCountLinesTabsAndControls)
	{
		// The fields are width, height, left and top origin, advance, and coverage, where 64 is
		// full.
		state->glyphs[u'a'] = state->glyphs[u'b'] = FakeGlyph{ 6, 10, 0, 8, 6, 64 };
		const uint32 id = font();
		struct Case { const char16_t* text; double spacing; Rect expected; };
		// Width is that of the longest line, and height is lines x 20 x spacing, so two lines at
		// 1.5 give 60. Empty text still has one line's height. A tab goes to the next multiple of
		// 40: after "ab" the pen is at 12 and moves to 40, not 52, and X ends at 46.
		const Case cases[] = {
			{ u"", 1.0, { 0, 0, 0, 20 } },
			{ u"A", 1.0, { 0, 0, 6, 20 } },
			{ u"A\n", 1.0, { 0, 0, 6, 20 } },  // a final newline adds no line
			{ u"A\nB", 1.0, { 0, 0, 6, 40 } },
			{ u"A\nB", 1.5, { 0, 0, 6, 60 } },
			{ u"\t", 1.0, { 0, 0, 40, 20 } },  // eight spaces of 5
			{ u"\tX", 1.0, { 0, 0, 46, 20 } },
			{ u"ab\tX", 1.0, { 0, 0, 46, 20 } },
			{ u"A\aB", 1.0, { 0, 0, 12, 20 } },
			{ u"\x85", 1.0, { 0, 0, 0, 20 } },  // C1 controls take no room either
		};
		for (const Case& c : cases)
			EXPECT_EQ(fonts().region(id, c.text, c.spacing), c.expected) << Unicode::ToUTF8(StringView(c.text));
		// Converting a NaN to an integer is undefined in C++, so the height has to settle on a
		// fixed value even for two lines.
		EXPECT_EQ(fonts().region(id, u"A\nB", std::nan("")).h, 0) << "a NaN spacing is no line height";
	}

	TEST_F(TextTest, DrawnGlyphsStandWhereTheLayoutPutsThem)
	{
		state->glyphs[u'Q'] = FakeGlyph{ 6, 10, 2, 8, 9, 64 };
		const uint32 id = font();
		// Empty text returns a box of no width but one line high at the position, and adds no
		// quads to the batch.
		EXPECT_EQ(fonts().draw(id, u"", Vec2{ 3, 4 }, TextOptions{}), (RectF{ 3, 4, 0, 20 }));
		EXPECT_TRUE(sprite().isEmpty());

		// The first glyph's ink begins at the line start: the pen moves back by its left bearing of 2.
		const RectF r = fonts().draw(id, u"QA\n\tX", Vec2{ 10, 10 }, TextOptions{ 1.0, Color(1, 2, 3) });
		const auto corners = quadCorners();
		// Five characters give three quads: the newline and the tab only move the pen.
		ASSERT_EQ(corners.size(), 3u);
		EXPECT_EQ(corners[0], (Float2{ 10, 17 })) << "y: the ascent 15 less the origin 8";
		EXPECT_EQ(corners[1], (Float2{ 17, 17 })) << "10 - 2 + 9";
		EXPECT_EQ(corners[2], (Float2{ 50, 37 })) << "the tab's stop on the next line";
		// The second line is the wider one: 40 for the tab and 6 for X, against 7 + 6 on the
		// first.
		EXPECT_EQ(r, (RectF{ 10, 10, 46, 40 }));
		EXPECT_EQ(sprite().vertices()[0].color, Color(1, 2, 3));
		const auto draws = [&] {
			const auto& c = sprite().commands();
			return std::count_if(c.begin(), c.end(), [](const SpriteCommand& k) { return k.type == SpriteCommandType::Draw; });
		};
		EXPECT_EQ(sprite().shaderMode(), SpriteShaderMode::Font) << "text alone draws from its own atlas, of one level";
		EXPECT_EQ(draws(), 1);
		// Ends the run so that the next draws() counts only what is added after it.
		sprite().flush();
		// After a disc from the shared atlas it joins that run with its copy there.
		sprite().addCircle(Float2{ 30, 30 }, 10, 0, Color(9, 9, 9));
		fonts().draw(id, u"QA\n\tX", Vec2{ 10, 10 }, TextOptions{ 1.0, Color(1, 2, 3) });
		EXPECT_EQ(sprite().shaderMode(), SpriteShaderMode::Sprite) << "the glyphs' copy in the shared atlas";
		EXPECT_EQ(draws(), 1);
		sprite().flush();
		sprite().setSharedAtlas(false);
		fonts().draw(id, u"QA\n\tX", Vec2{ 10, 10 }, TextOptions{ 1.0, Color(1, 2, 3) });
		EXPECT_EQ(sprite().shaderMode(), SpriteShaderMode::Font) << "one A8 atlas, one draw";
		EXPECT_EQ(draws(), 1);
	}

	TEST_F(TextTest, CallbackSeesAndChangesEachGlyph)
	{
		const uint32 id = font();
		std::vector<int32> seen;
		fonts().drawWithCallback(id, u"A B", Vec2{ 0, 0 }, TextOptions{}, [&](GlyphDrawInfo& info) {
			// Packs index and character into one number, so a single comparison checks both and
			// their order. B gives 2066, because the index counts the skipped space.
			seen.push_back(info.index * 1000 + info.character);
			EXPECT_EQ(info.textLength, 3);
			info.pos.y += 100;
			info.color = Color(9, 9, 9);
		});
		EXPECT_EQ(seen, (std::vector<int32>{ 0 * 1000 + 'A', 2 * 1000 + 'B' })) << "the space has no pixels";
		// B stands after A's advance of 6 and the space's 5, at x 11. Its usual y of 15 - 8 = 7 is
		// moved by the 100 the callback added, so changes to info reach the vertices.
		EXPECT_EQ(quadCorners()[1], (Float2{ 11, 107 }));
		EXPECT_EQ(sprite().vertices()[0].color, Color(9, 9, 9));

		fonts().drawWithCallback(id, u"A", Vec2{}, TextOptions{}, nullptr);
		EXPECT_EQ(log.count(u"drawWithCallback にコールバックが指定されていません。"), 1u);
	}

	TEST_F(TextTest, FitCountStopsAtTheWidthAndAtANewline)
	{
		for (char16_t c : { u'a', u'b', u'c', u'd' })
			state->glyphs[c] = FakeGlyph{ 10, 10, 0, 8, 10, 64 };
		const uint32 id = font();
		struct Case { const char16_t* text; double width; int32 count; };
		// An exact fit counts: three advances of 10 fit in 30, but only two in 25. A newline is
		// counted and ends the count, giving 3 for "ab\ncd" whatever the width. A tab takes its
		// full 40, so in 45 the next glyph, ending at 50, is left out.
		const Case cases[] = {
			{ u"abc", 25, 2 },
			{ u"abc", 30, 3 },
			{ u"ab\ncd", 1000, 3 },
			{ u"\tab", 45, 1 },
			{ u"", 10, 0 },
			{ u"abc", -1, 0 },
		};
		for (const Case& c : cases)
			EXPECT_EQ(fonts().fitCount(id, c.text, c.width), c.count) << Unicode::ToUTF8(StringView(c.text)) << " " << c.width;
	}

	TEST_F(TextTest, ASurrogatePairIsOneCharacterOnEveryPath)
	{
		state->glyphs[U'\U0001F600'] = FakeGlyph{ 12, 10, 0, 8, 14, 64 };
		for (const char16_t c : { u'a', u'b' })
			state->glyphs[c] = FakeGlyph{ 6, 10, 0, 8, 6, 64 };
		const uint32 id = font();
		const String text = u"a\U0001F600b";
		// The character above U+FFFF takes two UTF-16 units, so three characters have size 4. The
		// indices and counts below are in these units.
		ASSERT_EQ(text.size(), 4u);

		EXPECT_EQ(fonts().region(id, text, 1.0), (Rect{ 0, 0, 6 + 14 + 6, 20 })) << "one advance for the pair";
		fonts().draw(id, text, Vec2{}, TextOptions{});
		EXPECT_EQ(quadCorners(), (std::vector<Float2>{ { 0, 7 }, { 6, 7 }, { 20, 7 } }));
		EXPECT_EQ(fonts().record(id)->glyphs.at(U'\U0001F600').w, 12);
		EXPECT_FALSE(state->asked.contains(0xD83D) || state->asked.contains(0xDE00)) << "the halves are never looked up";

		// Counted in UTF-16 units, never splitting the pair.
		struct Fit { double width; int32 count; };
		// The pair needs its full advance, 6 + 14 = 20. At 19.9 only the a fits, and at 20 the
		// count jumps from 1 to 3, with no width giving 2.
		for (const Fit& c : { Fit{ 5, 0 }, Fit{ 6, 1 }, Fit{ 19.9, 1 }, Fit{ 20, 3 }, Fit{ 26, 4 } })
			EXPECT_EQ(fonts().fitCount(id, text, c.width), c.count) << c.width;

		std::vector<std::pair<int32, int32>> seen;
		fonts().drawWithCallback(id, text, Vec2{}, TextOptions{}, [&](GlyphDrawInfo& info) {
			seen.emplace_back(info.index, info.character);
			EXPECT_EQ(info.textLength, 4);
		});
		EXPECT_EQ(seen, (std::vector<std::pair<int32, int32>>{ { 0, 'a' }, { 1, 0x1F600 }, { 3, 'b' } }));

		// Row 10 crosses all three boxes, which cover rows 7 to 16. Columns 18 and 19 stay dark
		// because the pair's box is 12 wide and its advance 14.
		Image image(32, 20, Color(0, 0, 0, 255));
		EXPECT_EQ(fonts().paintToImage(id, image, text, Point{}, TextOptions{}), (Rect{ 0, 0, 26, 20 }));
		std::vector<int32> litColumns;
		for (int32 x = 0; x < 32; ++x)
			if (image[10][x] != Color(0, 0, 0, 255))
				litColumns.push_back(x);
		std::vector<int32> expected;
		for (const int32 first : { 0, 6, 20 })
			for (int32 x = first; x < first + (first == 6 ? 12 : 6); ++x)
				expected.push_back(x);
		EXPECT_EQ(litColumns, expected) << "the pair painted as one glyph";

		// A lone half, or halves in the wrong order, stay one missing glyph each (6 wide here).
		struct Lone { String text; int32 width; };
		// The first literal is split because a hex escape takes in every hex digit after it, and a
		// is one. The last case ends in the pair, whose box of 12 counts at the line's end instead
		// of its advance of 14: 6 + 12 = 18.
		for (const Lone& c : { Lone{ u"\xD83D" u"a", 12 }, Lone{ u"a\xDE00", 12 }, Lone{ u"\xDE00\xD83D", 12 }, Lone{ u"\xD83D\xD83D\xDE00", 6 + 14 - 2 } })
			EXPECT_EQ(fonts().region(id, c.text, 1.0).w, c.width) << Unicode::ToUTF8(c.text);
	}

	TEST_F(TextTest, DrawCenterUsesIntegerHalvesOfTheRegion)
	{
		state->cellHeight = 21;
		state->glyphs[u'W'] = FakeGlyph{ 101, 10, 0, 8, 101, 64 };
		fonts();
		const Font face(10, u"Face");
		ASSERT_EQ(face(u"W").region(), (Rect{ 0, 0, 101, 21 }));
		// Halves are cut to whole numbers: 101 / 2 = 50 and 21 / 2 = 10, so the corner is at 50,
		// 90 and not at 49.5, 89.5.
		EXPECT_EQ(face(u"W").drawCenter(Vec2{ 100, 100 }), (RectF{ 50, 90, 101, 21 }));
		EXPECT_EQ(face(u"W").region(Point{ 5, 6 }), (Rect{ 5, 6, 101, 21 }));
		EXPECT_EQ(face.fitCount(u"WW", 150), 1);
		EXPECT_EQ(face(u"W", 12, u'!').text, u"W12!");
	}

	TEST_F(TextTest, TabsOfWidthZeroAndOutlineLines)
	{
		state->glyphs[u' '] = FakeGlyph{ 0, 0, 0, 0, 0, 0 };
		const uint32 id = font();
		// With tab stops 8 x 0 = 0 apart there is no next multiple to move to, so a tab must leave
		// the pen where it is. It still counts as a character that fits.
		EXPECT_EQ(fonts().region(id, u"\tX\t", 1.0), (Rect{ 0, 0, 6, 20 })) << "a space of no width makes tabs stop nowhere";
		EXPECT_EQ(fonts().fitCount(id, u"\t\tX", 100), 3);

		const uint32 outline = font(FontStyle::Outline);
		EXPECT_EQ(fonts().region(outline, u"A\nB", 1.0).h, 40) << "a quarter of the four times larger font's height per line";
	}

	TEST_F(TextTest, PaintingIntoImagesBlendsAndClips)
	{
		state->glyphs[u'F'] = FakeGlyph{ 2, 2, 0, 8, 2, 64 };
		state->glyphs[u'H'] = FakeGlyph{ 2, 2, 0, 8, 2, 32 };
		const uint32 id = font();
		const TextOptions white{ 1.0, Color(255, 255, 255, 255) };

		Image image(8, 8, Color(0, 0, 0, 255));
		// The glyphs' first row is 15 - 8 = 7, the last row of this image, so their second row is
		// already clipped. F starts at column 1 and H at column 3.
		EXPECT_EQ(fonts().paintToImage(id, image, u"FH", Point{ 1, 0 }, white), (Rect{ 1, 0, 4, 20 }));
		EXPECT_EQ(image[7][1], Color(255, 255, 255, 255)) << "full coverage";
		EXPECT_EQ(image[7][3], Color(127, 127, 127, 255)) << "coverage 32 of 64: half, alpha kept";
		EXPECT_EQ(image[6][1], Color(0, 0, 0, 255));

		Image clear(8, 8, Color(0, 0, 0, 0));
		fonts().overwriteToImage(id, clear, u"FH", Point{ 1, 0 }, TextOptions{ 1.0, Color(10, 20, 30, 128) });
		EXPECT_EQ(clear[7][1], Color(10, 20, 30, 128));
		// Overwriting stores the text color unblended and scales only alpha by coverage: 32 of 64
		// becomes 127, and 127 x 128 / 255 gives 63.
		EXPECT_EQ(clear[7][3], Color(10, 20, 30, 127 * 128 / 255));

		// Partly outside: only the pixels inside are written.
		Image small(4, 4, Color(0, 0, 0, 255));
		// The box covers columns -3 to 2 and rows -2 to 7, so columns 0 to 2 of all four rows are
		// painted.
		fonts().paintToImage(id, small, u"A", Point{ -3, -9 }, white);
		EXPECT_EQ(small[0][0], Color(255, 255, 255, 255));
		EXPECT_EQ(small[3][2], Color(255, 255, 255, 255));
		EXPECT_EQ(small[0][3], Color(0, 0, 0, 255)) << "right of the glyph";
		fonts().paintToImage(id, small, u"A", Point{ 100, -100 }, white);

		const uint32 bitmap = font(FontStyle::Bitmap);
		Image mono(8, 8, Color(0, 0, 0, 0));
		// H has coverage 32, which halved the color above, but in the Bitmap style the pixel gets
		// the full alpha of 200.
		fonts().overwriteToImage(bitmap, mono, u"H", Point{ 0, 0 }, TextOptions{ 1.0, Color(255, 0, 0, 200) });
		EXPECT_EQ(mono[7][0], Color(255, 0, 0, 200)) << "one-bit glyphs cover fully";
	}

	TEST_F(TextTest, OutlinePaintingKeepsItsSumsInRange)
	{
		const uint32 id = font(FontStyle::Outline);
		ASSERT_TRUE(fonts().setOutline(id, FontOutline{ Color(255, 255, 255, 255), Color(255, 255, 255, 255), 1.0 }));
		// White over white reaches 254 x 65025 x 255 before the division.
		Image image(16, 32, Color(255, 255, 255, 255));
		// That product is 4211669250, beyond a signed 32-bit integer but just within an unsigned
		// one. A signed sum would overflow and spoil the pixel, while the expected 254 is only a
		// rounding loss of one.
		fonts().paintToImage(id, image, u"A", Point{ 0, 0 }, TextOptions{ 1.0, Color(255, 255, 255, 255) });
		EXPECT_EQ(image[14][1], Color(254, 254, 254, 255));

		Image black(16, 32, Color(0, 0, 0, 0));
		fonts().overwriteToImage(id, black, u"A", Point{ 0, 0 }, TextOptions{ 1.0, Color(255, 255, 255, 255) });
		EXPECT_EQ(black[14][1], Color(254, 254, 254, 254));
		EXPECT_EQ(black[13][0], Color(255, 255, 255, 255)) << "all outline";
		EXPECT_EQ(black[31][15], Color(0, 0, 0, 0)) << "outside the glyph's box nothing is written";
	}
}
