/*
 * Checks CFont from creation and registration through drawing, atlas growth and painting into
 * images. The first half runs on box glyphs of known size, so that places in the atlas, texture
 * coordinates and log lines can be worked out beforehand; the second half uses real faces and a
 * generated font with enormous glyphs. Most tests create a font ID, draw with it or ask for a
 * glyph so that the atlas fills, and then look into the font's record. The memory checks read
 * Linux's /proc, and the first half's glyph state has to be set before the glyphs are first used.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>
#include <fstream>
#include "BoxFont.hpp"
#include "FontTestSupport.hpp"
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Graphics/CFont.hpp>
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Graphics/CTextureD3D11.hpp>
#include <Engine/Graphics/Font.hpp>

namespace tvl
{
	using test::FakeGlyph;
	using test::FontTest;

	TEST_F(FontTest, CreationChecksNameAndSize)
	{
		struct Case
		{
			std::u16string name;
			int32 size;
			bool ok;
			// The line expected in the log, null where creation succeeds.
			const char16_t* message;
			int32 atlasHeight;
		};
		// Pairs around each limit: names of 31 and 32 characters, sizes 0 and 1, 128 and 129. The
		// accepted sizes also show the starting atlas height rising in steps from 160 to 512.
		const Case cases[] = {
			{ std::u16string(31, u'a'), 10, true, nullptr, 160 },
			{ std::u16string(32, u'a'), 10, false, u"フォントの名前が長すぎるため、Font の作成に失敗しました。", 0 },
			{ u"Face", 0, false, u"Font のサイズは 1 以上 128 以下にしてください。", 0 },
			{ u"Face", 129, false, u"Font のサイズは 1 以上 128 以下にしてください。", 0 },
			{ u"Face", 1, true, nullptr, 160 },
			{ u"Face", 17, true, nullptr, 256 },
			{ u"Face", 64, true, nullptr, 384 },
			{ u"Face", 128, true, nullptr, 512 },
			{ u"", 10, false, u"CFont: 空のフォント名です。", 0 },
		};
		CFont& f = fonts();
		for (const Case& c : cases)
		{
			// The log keeps the lines of earlier cases and two cases share a message, so only the
			// increase is compared.
			const std::size_t before = c.message ? log.count(c.message) : 0;
			const std::size_t failed = log.count(u"CFont: Font の作成に失敗しました。");
			const uint32 id = f.create(String(c.name), c.size, FontStyle::Regular);
			EXPECT_EQ(id != 0, c.ok) << c.size;
			if (c.message)
			{
				EXPECT_EQ(log.count(c.message), before + 1) << c.size;
			}
			// The empty name has a message of its own; the general failure line is not looked for
			// there.
			if (!c.ok && !c.name.empty())
			{
				EXPECT_EQ(log.count(u"CFont: Font の作成に失敗しました。"), failed + 1) << "then the creation fails";
			}
			if (c.ok)
			{
				EXPECT_EQ(f.getSize(id), c.size);
				f.getGlyph(id, u'A');
				EXPECT_EQ(f.record(id)->atlasHeight, c.atlasHeight) << c.size;
				EXPECT_EQ(f.record(id)->atlas.format(), TextureFormat::A8_Unorm);
			}
		}
		const uint32 outline = f.create(u"Face", 10, FontStyle::Outline);
		// Size 10 asks for a cell of 20 pixels, and the Outline style for four times that. The
		// Null font's 48 is likewise 2 * 24.
		EXPECT_EQ(f.getMetrics(outline).tmHeight, 80) << "rasterised at four times the size";
		EXPECT_EQ(Font().height(), 48) << "the Null font, Meiryo 24";
		EXPECT_EQ(f.getName(9999), u"Meiryo") << "an unknown ID acts on the Null font";
	}

	TEST_F(FontTest, RegistrationAndStartUp)
	{
		// Set before init, which needs a face for the Null font and so must fail.
		state->failFaces = true;
		CFont& f = fonts(false);
		EXPECT_FALSE(f.init(nullptr));
		EXPECT_EQ(log.count(u"CFont: Null Font の作成に失敗しました。"), 1u);

		// The failed init had registered the engine's font files already, so this one counts as a
		// repeat: it succeeds, with a log line.
		EXPECT_TRUE(f.registerFontFile(u"engine/fonts/umeplus-p-gothic.ttf")) << "already registered at start-up";
		EXPECT_EQ(log.count(u"フォント \"engine/fonts/umeplus-p-gothic.ttf\" はすでにシステムに登録されています。"), 1u);
		EXPECT_FALSE(f.registerFontFile(u"nowhere.ttf"));
		EXPECT_EQ(log.count(u"システムに登録しようとしたフォント \"nowhere.ttf\" が見つかりませんでした。"), 1u);

		// A reader with nothing opened in it.
		MemoryReader closed;
		EXPECT_FALSE(f.registerFontFromReader(closed));
		// Four arbitrary bytes are enough, as the fake source refuses only empty data.
		const uint8 bytes[4] = { 1, 2, 3, 4 };
		MemoryReader open(bytes, 4);
		EXPECT_TRUE(f.registerFontFromReader(open));
		// Counted after both calls: the one line belongs to the closed reader, and the open one
		// added none.
		EXPECT_EQ(log.count(u"IReader からのフォントのシステム登録に失敗しました。"), 1u);
	}

	TEST_F(FontTest, StartUpWithoutTheEngineFonts)
	{
		test::TempFolder empty;
		const auto previous = std::filesystem::current_path();
		// The fake source accepts the engine's font paths wherever the process stands, so only a
		// look at the files themselves, relative to the working folder, can find them missing.
		ASSERT_EQ(::chdir(empty.native().c_str()), 0);
		CFont& f = fonts(false);
		const bool ok = f.init(nullptr);
		// The working folder belongs to the whole process, so it is put back before any check and
		// before the temporary folder goes.
		std::filesystem::current_path(previous);
		EXPECT_TRUE(ok) << "the Null font is all start-up needs";
		EXPECT_EQ(log.count(u"標準フォントを使用しません。"), 1u);
		EXPECT_EQ(log.count(u"M+ フォントを使用しません。"), 1u);
	}

	TEST_F(FontTest, AtlasPlacementAndGrowth)
	{
		state->other = FakeGlyph{ 100, 20, 1, 24, 102, 64 };
		// A differs from the others only in its coverage, 40 of 64, so that its texels can be told
		// apart: 40 * 255 / 64 = 159, against 255 for full coverage.
		state->glyphs[u'A'] = FakeGlyph{ 100, 20, 1, 24, 102, 40 };
		state->cellHeight = 34;
		CFont& f = fonts();
		const uint32 id = f.create(u"Face", 17, FontStyle::Regular);
		// Held by reference, so the same variable shows the atlas after it has grown.
		auto& font = *f.record(id);

		// Nine 100-pixel glyphs fit a 1024-pixel row, 3 pixels apart; a row starts 3 pixels below the tallest glyph
		// of the row before.
		String text;
		for (char16_t c = u'A'; c < u'A' + 11; ++c)
			text += c;
		f.draw(id, text, Vec2{}, TextOptions{});
		const Glyph& first = font.glyphs.at(u'A');
		EXPECT_EQ(first.x, 0);
		EXPECT_EQ(first.y, 0);
		EXPECT_EQ(first.yOffset, 25 - 24) << "ascent - origin y: where it stands on screen";
		EXPECT_EQ(font.glyphs.at(u'B').x, 103);
		EXPECT_EQ(font.glyphs.at(u'I').x, 824);
		EXPECT_EQ(font.glyphs.at(u'J').x, 0) << "the tenth starts a new row";
		EXPECT_EQ(font.glyphs.at(u'J').y, 20 + 3);

		// Eleven rows of nine fill 256 (its last row stays empty); the atlas doubles and keeps what it holds.
		const uint32 before = font.atlas.id();
		String many;
		for (char16_t c = u'\u4E00'; c < u'\u4E00' + 300; ++c)
			many += c;
		f.draw(id, many, Vec2{}, TextOptions{});
		// 11 + 300 glyphs make 35 rows. The last starts at 34 * 23 = 782 and ends at 802, too low
		// for 512.
		EXPECT_EQ(font.atlasHeight, 1024) << "256, 512, 1024";
		EXPECT_NE(font.atlas.id(), before);
		EXPECT_EQ(font.glyphs.at(u'A').x, 0) << "the glyphs keep their places";
		EXPECT_EQ(font.glyphs.at(u'J').y, 23);
		// One byte per texel, read from the texture's staging copy.
		const std::vector<uint8>& texels = static_cast<CTextureD3D11*>(TovelEngine::GetTexture())->record(font.atlas.id())->staging->staging;
		ASSERT_EQ(texels.size(), 1024u * 1024u);
		EXPECT_EQ(texels[0], 40 * 255 / 64) << "A's pixels were copied into the taller atlas";
		// Row 19, column 99 is the last pixel of A's box; the next column lies in the gap and must
		// stay 0.
		EXPECT_EQ(texels[19 * 1024 + 99], 40 * 255 / 64);
		EXPECT_EQ(texels[19 * 1024 + 100], 0);
		EXPECT_EQ(texels[23 * 1024], 255) << "J's";
		for (const String& t : { text, many })
			for (const char16_t c : t)
				ASSERT_EQ(state->rasterised[c], 1) << "each glyph is rasterised once: " << int(c);
		EXPECT_FALSE(f.setOutline(id, FontOutline{})) << "the atlas exists: nothing changes";
	}

	TEST_F(FontTest, EachGlyphsPlaceHoldsItsWholeBitmap)
	{
		// A cell 20 high with the ascent at 15; accents reach 12 pixels above the cell, tails 10 below it, between
		// wide glyphs that fill the rows.
		state->cellHeight = 20;
		state->other = FakeGlyph{ 90, 16, 0, 12, 91, 64 };
		String text;
		for (char16_t k = 0; k < 32; ++k)
		{
			// With the ascent at 15 an accent's yOffset is 15 - 27 = -12, and a tail runs from row
			// 7 to row 25. A place only as high as the cell would cut both.
			state->glyphs[u'\u00C0' + k] = FakeGlyph{ 8, 27, 0, 27, 9, 64 };
			state->glyphs[u'\u0250' + k] = FakeGlyph{ 8, 18, 0, 8, 9, 48 };
			// The three kinds alternate, so each row mixes heights and the next must start below
			// the tallest of them.
			text += char16_t(u'\u00C0' + k);
			text += char16_t(u'\u4E00' + k);
			text += char16_t(u'\u0250' + k);
		}
		CFont& f = fonts();
		for (const FontStyle style : { FontStyle::Regular, FontStyle::Outline })
		{
			const uint32 id = f.create(u"Face", 10, style);
			f.draw(id, text, Vec2{}, TextOptions{});
			const FontData& font = *f.record(id);
			std::vector<Rect> places;
			for (const auto& [c, g] : font.glyphs)
			{
				ASSERT_GT(g.bitmapSize, 0);
				const FakeGlyph& fake = state->of(c);
				// An Outline glyph is scaled down and widened by the pen, so its box is not the
				// fake one; it is checked only for bounds and overlap.
				if (style == FontStyle::Regular)
				{
					EXPECT_EQ(g.h, int32(fake.boxY)) << "nothing cut off: " << int(c);
					EXPECT_EQ(g.yOffset, 15 - fake.originY);
				}
				EXPECT_TRUE(g.x >= 0 && g.y >= 0 && g.x + g.w <= font.atlasWidth && g.y + g.h <= font.atlasHeight) << int(c);
				places.push_back(Rect{ g.x, g.y, g.w, g.h });
			}
			// Every pair of the 96 places is compared. Two rectangles are apart if one ends at or
			// before the start of the other on either axis.
			for (std::size_t i = 0; i < places.size(); ++i)
				for (std::size_t j = i + 1; j < places.size(); ++j)
				{
					const Rect& a = places[i];
					const Rect& b = places[j];
					ASSERT_TRUE(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y)
						<< "places overlap: " << a.x << "," << a.y << " and " << b.x << "," << b.y << " style " << int(style);
				}
		}
	}

	TEST_F(FontTest, AFullAtlasOfTheLargestHeightStartsOverAndKeepsDrawing)
	{
		// Glyphs of 1000 x 1000 pixels stand one to a row: sixteen fill an atlas of the largest height.
		state->other = FakeGlyph{ 1000, 1000, 0, 8, 1000, 64 };
		for (const char16_t c : { u'a', u'b', u'c' })
			state->glyphs[c] = FakeGlyph{ 6, 10, 0, 8, 6, 64 };
		CFont& f = fonts();
		const uint32 id = f.create(u"Face", 20, FontStyle::Regular);
		const FontData& font = *f.record(id);
		const String limit = u"Font \"Face\" (20) のアトラスはこれ以上大きくできないため (1024 x 16384)、描画に要るグリフだけを置き直して使います。";
		// Quads drawn by one call, each frame flushed so that the atlases it replaced can go.
		const auto quadsOf = [&](const String& text) {
			// The flush also empties the vertex buffer, so the position read afterwards counts
			// this call's quads alone, at four vertices each.
			sprite().flush();
			f.draw(id, text, Vec2{}, TextOptions{});
			return sprite().vertexWritePos() / 4;
		};
		// 40 glyphs at no more than 16 to an atlas force it to start over more than once, and abc
		// has to survive each time.
		for (char16_t c = u'\u4E00'; c < u'\u4E00' + 40; ++c)
		{
			ASSERT_EQ(quadsOf(String(1, c)), 1u) << int(c - u'\u4E00');
			ASSERT_EQ(quadsOf(u"abc"), 3u) << "what was drawn the frame before is drawn still";
		}
		EXPECT_EQ(font.atlasHeight, CFont::LargestAtlasHeight);
		EXPECT_EQ(log.count(limit), 1u) << "the limit is told once";
		EXPECT_EQ(log.count(u"CTextureD3D11: Texture の作成に失敗しました。"), 0u) << "no taller texture is asked for";

		// A text of more glyphs than a whole atlas holds draws those that fit, and is measured whole.
		String wide;
		for (char16_t c = u'\u5000'; c < u'\u5000' + 20; ++c)
			wide += c;
		sprite().flush();
		// 20 advances of 1000: the measured width includes the four glyphs that found no place.
		EXPECT_EQ(f.draw(id, wide, Vec2{}, TextOptions{}).w, 20000);
		EXPECT_EQ(sprite().vertexWritePos() / 4, 16u);
		EXPECT_EQ(quadsOf(u"abc"), 3u);
		EXPECT_EQ(log.count(limit), 1u);
	}

	TEST_F(FontTest, ADroppedFontTakesItsAtlasAndItsPlaceInTheSharedAtlasAlong)
	{
		CFont& f = fonts();
		auto& textures = *static_cast<CTextureD3D11*>(TovelEngine::GetTexture());
		// Rows and textures in use before any font of this test; each round must return to these
		// figures.
		const uint32 allRows = sprite().freeGlyphRows();
		const std::size_t before = textures.count();
		ASSERT_GT(allRows, 162u);
		// Repeated so that a leak adds up: rows not given back would cost 162 a round.
		for (int32 round = 0; round < 20; ++round)
		{
			{
				// An atlas 160 high has a place in the shared atlas (with a ring row above and below); one 384 high not.
				const Font small(10, u"Face"), large(40, u"Face");
				small(u"Ag").draw(Vec2{});
				large(u"Ag").draw(Vec2{});
				ASSERT_EQ(sprite().glyphAtlasCount(), 1u);
				ASSERT_EQ(sprite().freeGlyphRows(), allRows - 162);
				// One atlas texture for each font, whether or not it also has a place in the
				// shared atlas.
				ASSERT_EQ(textures.count(), before + 2);
			}
			ASSERT_EQ(sprite().glyphAtlasCount(), 0u) << "the renderer forgets an atlas with its font";
			ASSERT_EQ(sprite().freeGlyphRows(), allRows - 162) << "the rows wait for the frame that drew from them";
			sprite().flush();
			ASSERT_EQ(sprite().freeGlyphRows(), allRows);
			ASSERT_EQ(textures.count(), before) << "the atlases go with the frame that drew from them";
		}

		// A font that outgrows its atlas leaves none behind, and its place is given back.
		state->other = FakeGlyph{ 100, 20, 0, 8, 100, 64 };
		const Font growing(10, u"Face");
		String many;
		for (char16_t c = u'\u4E00'; c < u'\u4E00' + 200; ++c)
			many += c;
		growing(many).draw(Vec2{});
		// 200 glyphs at nine to a row make 23 rows, which end at 22 * 23 + 20 = 526: too low for
		// 320.
		EXPECT_EQ(f.record(growing.id())->atlasHeight, 640) << "160, 320, 640";
		EXPECT_EQ(sprite().glyphAtlasCount(), 0u);
		sprite().flush();
		// Only the final atlas remains; the 160 and 320 ones went with the flush.
		EXPECT_EQ(textures.count(), before + 1);
		EXPECT_EQ(sprite().freeGlyphRows(), allRows);
	}

	TEST_F(FontTest, GlyphsTheAtlasCannotHold)
	{
		// Boxes in rasterised pixels: an Outline font's are four times its atlas pixels (plus the pen).
		struct Case
		{
			char16_t c;
			FakeGlyph glyph;
			// Expected results for the two styles: true where the glyph gets pixels in the atlas,
			// false where it only advances the pen.
			bool regular, outline;  // rasterised and placed
		};
		// The height limit is the atlas width, 1024. U passes it by one pixel in Regular yet is
		// only about 257 high once scaled down for Outline; V comes to 1025 there and fails in
		// both.
		const Case cases[] = {
			{ u'W', FakeGlyph{ 2000, 10, 0, 8, 2000, 64 }, false, true },  // wider than the atlas
			{ u'X', FakeGlyph{ 4086, 10, 0, 8, 4086, 64 }, false, true },  // 1023 atlas pixels with the pen: the widest held
			{ u'T', FakeGlyph{ 10, 20000, 0, 8, 10, 64 }, false, false },   // taller than any texture
			{ u'U', FakeGlyph{ 10, 1025, 0, 8, 10, 64 }, false, true },
			{ u'V', FakeGlyph{ 10, 4100, 0, 8, 10, 64 }, false, false },
			{ u'S', FakeGlyph{ 10, 1024, 0, 8, 10, 64 }, true, true },      // as tall as the atlas is wide: the atlas grows
		};
		for (const Case& c : cases)
			state->glyphs[c.c] = c.glyph;
		CFont& f = fonts();
		for (const FontStyle style : { FontStyle::Regular, FontStyle::Outline })
		{
			const bool outline = style == FontStyle::Outline;
			const uint32 id = f.create(u"Face", 20, style);
			const FontData& font = *f.record(id);
			String blank;
			for (const Case& c : cases)
			{
				const bool pixels = outline ? c.outline : c.regular;
				// Asking for the region is enough to place the glyph; nothing needs to be drawn.
				const TextureRegion region = f.getGlyph(id, c.c);
				ASSERT_FALSE(font.atlas.isEmpty()) << char(c.c);
				EXPECT_EQ(font.glyphs.at(c.c).bitmapSize > 0, pixels) << char(c.c) << (outline ? " outline" : " regular");
				if (!pixels)
				{
					blank += c.c;
					// The advance is scaled like the pixels, in whole numbers: V's 10 stays 10 in
					// Regular and becomes 10 / 4 = 2 in Outline.
					EXPECT_EQ(region.size, (Vec2{ double(c.glyph.advance / (outline ? 4 : 1)), 0 })) << "drawn blank, the advance kept";
				}
			}
			if (!outline)
			{
				EXPECT_EQ(font.atlasHeight, 2048) << "grown for the tall glyph only";
			}

			Image image(64, 64, Color(0, 0, 0, 255));
			// Only the characters found blank are painted, so a single changed pixel means that
			// one was rasterised after all.
			f.paintToImage(id, image, blank, Point{ 0, 0 }, TextOptions{});
			int32 painted = 0;
			for (uint32 y = 0; y < image.height(); ++y)
				for (uint32 x = 0; x < image.width(); ++x)
					painted += image[y][x] != Color(0, 0, 0, 255);
			EXPECT_EQ(painted, 0) << "glyphs the atlas cannot hold are not rasterised for pictures either";
		}
	}

	TEST_F(FontTest, GlyphRegionsAndOutlineSettings)
	{
		CFont& f = fonts();
		const uint32 id = f.create(u"Face", 20, FontStyle::Regular);
		const TextureRegion space = f.getGlyph(id, u' ');
		EXPECT_EQ(space.size, (Vec2{ 5, 0 })) << "the advance, height 0";
		// A control character has neither an advance nor pixels.
		EXPECT_EQ(f.getGlyph(id, u'\n').size, (Vec2{ 0, 0 }));
		const TextureRegion a = f.getGlyph(id, u'A');
		EXPECT_EQ(a.size, (Vec2{ 6, 10 }));
		// A is 6 wide in an atlas of 1024 and starts at x = 0, although the space was asked for
		// first: blank glyphs take no room.
		EXPECT_FLOAT_EQ(a.uv.right, 6.0f / 1024);

		const uint32 outline = f.create(u"Face", 20, FontStyle::Outline);
		FontOutline style{ Color(1, 2, 3, 255), Color(200, 100, 50, 255), 2.0 };
		EXPECT_TRUE(f.setOutline(outline, style)) << "stored";
		EXPECT_EQ(f.getOutline(outline).fill, Color(200, 100, 50, 255));
		f.draw(outline, u"A", Vec2{}, TextOptions{});
		// An Outline atlas holds finished colours, a Regular one coverage only. That is why the
		// settings are fixed by the first draw: glyphs already in the atlas would keep the old
		// colours.
		EXPECT_EQ(f.record(outline)->atlas.format(), TextureFormat::R8G8B8A8_Unorm);
		EXPECT_FALSE(f.setOutline(outline, FontOutline{})) << "refused once drawn";
		EXPECT_EQ(f.getOutline(outline).fill, Color(200, 100, 50, 255)) << "unchanged once drawn";
	}

	TEST(OutlineAtlasPixelTest, BlocksOfFillOutlineAndBackground)
	{
		// The outline colour comes first, then the fill: opaque blue around red with an alpha of
		// 200.
		const FontOutline style{ Color(0, 0, 255, 255), Color(255, 0, 0, 200), 1.0 };
		struct Case { uint32 r, g, b; Color expected; };
		// Each sum runs over the 4 x 4 rasterised pixels behind one atlas pixel, so 16 * 255 is
		// full. Fractions are cut: half of 255 gives 127, and a quarter of background gives 255 -
		// 63 = 192.
		const Case cases[] = {
			{ 16 * 255, 0, 0, Color(255, 0, 0, 200) },             // all fill
			{ 0, 16 * 255, 0, Color(0, 0, 255, 255) },             // all outline
			{ 8 * 255, 8 * 255, 0, Color(127, 0, 127, 226) },     // half of each, no background
			{ 0, 0, 16 * 255, Color(0, 0, 255, 0) },               // nothing: outline colour, transparent
			{ 0, 12 * 255, 4 * 255, Color(0, 0, 255, 192) },       // a quarter background
		};
		for (const Case& c : cases)
			EXPECT_EQ(OutlineAtlasPixel(c.r, c.g, c.b, style), c.expected) << c.r << " " << c.g << " " << c.b;
	}
}

namespace tvl
{
	// The engine's own typefaces through FreeType and fontconfig, as the build lays them out.
	class RealFontTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			ASSERT_TRUE(fonts().init(nullptr));
		}

		CFont& fonts() { return *static_cast<CFont*>(TovelEngine::GetFont()); }

		test::GraphicsEngine g{ test::RecordingFactory() };
		test::LogFile log;
	};

	namespace
	{
		// At 16 pixels per em one font unit is one pixel: 'A' claims 16000 x 16000 pixels, 'B' 500 x 16000,
		// 'C' is an ordinary 8 x 10 box one pixel right of the pen.
		std::vector<uint8> HostileFont()
		{
			// After the name come the em size, ascent and descent, then for each box its left,
			// bottom, right and top edges and the advance. B runs from -4 to 15996, hence 16000
			// high.
			return test::BoxFont::Make("Tovel Boxes", 16, 12, -4,
				{ { u'A', 0, 0, 16000, 16000, 16000 }, { u'B', 0, -4, 500, 15996, 500 }, { u'C', 1, 0, 9, 10, 10 } });
		}

		// Kilobytes of /proc/self/status's field.
		int64 StatusKB(const char* field)
		{
			std::ifstream status("/proc/self/status");
			std::string line;
			while (std::getline(status, line))
			{
				// A match at position 0 means the line starts with the field, whose name is passed
				// with its colon. stoll skips the blanks before the number and stops at the unit.
				if (line.rfind(field, 0) == 0)
					return std::stoll(line.substr(std::strlen(field)));
			}
			// Callers assert a start above 0, so a missing field fails the test instead of passing
			// as a small size.
			return -1;
		}

		// The resident size now, with the peak reset to it.
		int64 ResetPeakKB()
		{
			// Writing 5 here makes Linux reset the peak resident size. The stream is a temporary,
			// closed at the end of the statement, so the reset is done before the status is read.
			std::ofstream("/proc/self/clear_refs") << "5";
			return StatusKB("VmRSS:");
		}
	}

	TEST(FreeTypeFaceTest, MeasuringLeavesHugeGlyphsUnrasterised)
	{
		const std::unique_ptr<platform::GlyphSource> source = platform::CreateGlyphSource();
		ASSERT_TRUE(source->addFontMemory(HostileFont()));
		const std::unique_ptr<platform::GlyphFace> face = source->createFace(platform::FontRequest{ "Tovel Boxes", 16 });
		ASSERT_TRUE(face);
		EXPECT_EQ(face->metrics().tmHeight, 16);
		EXPECT_EQ(face->metrics().tmAscent, 12);

		// Taken after the face exists, so loading the font doesn't count.
		const int64 start = ResetPeakKB();
		ASSERT_GT(start, 0);
		platform::GlyphMetrics gm;
		// One byte per pixel: 256,000,000 bytes, asked for without a buffer.
		EXPECT_EQ(face->glyph(u'A', platform::GlyphFormat::Gray8, gm, 0, nullptr), 16000u * 16000u);
		EXPECT_EQ(gm.blackBoxX, 16000u);
		EXPECT_EQ(gm.blackBoxY, 16000u);
		// One bit per pixel: 2000 bytes a row, 32,000,000 in all.
		EXPECT_EQ(face->glyph(u'A', platform::GlyphFormat::Bitmap, gm, 0, nullptr), 16000u / 32 * 4 * 16000u);
		// The bound of 16 MB lies below either bitmap, so rendering even the smaller one would
		// break it.
		EXPECT_LT(StatusKB("VmHWM:") - start, 16 * 1024) << "the size is known without rendering";

		// The pixels of an ordinary glyph: fully covered on the pixel grid, in 4-byte rows.
		struct Case
		{
			platform::GlyphFormat format;
			uint32 size;
			std::vector<uint8> row;
		};
		// 8 pixels fill a Gray8 row exactly; as bits they take one byte, and three bytes of
		// padding complete the row.
		const Case cases[] = {
			{ platform::GlyphFormat::Gray8, 8 * 10, { 64, 64, 64, 64, 64, 64, 64, 64 } },
			{ platform::GlyphFormat::Bitmap, 4 * 10, { 0xFF, 0, 0, 0 } },
		};
		for (const Case& c : cases)
		{
			// Eight spare bytes with a marker value follow the bitmap. The buffer is passed at its
			// full length, so the face must go by the glyph's size and not by the buffer's.
			std::vector<uint8> pixels(c.size + 8, 0xAA);
			EXPECT_EQ(face->glyph(u'C', c.format, gm, 0, nullptr), c.size);
			EXPECT_EQ(face->glyph(u'C', c.format, gm, uint32(pixels.size()), pixels.data()), c.size);
			EXPECT_EQ(gm.blackBoxX, 8u);
			EXPECT_EQ(gm.blackBoxY, 10u);
			EXPECT_EQ(gm.originX, 1);
			EXPECT_EQ(gm.originY, 10);
			EXPECT_EQ(gm.cellIncX, 10);
			const std::size_t pitch = c.row.size();
			for (std::size_t y = 0; y < 10; ++y)
				EXPECT_EQ(std::vector<uint8>(pixels.begin() + y * pitch, pixels.begin() + (y + 1) * pitch), c.row) << "row " << y;
			EXPECT_EQ(pixels[c.size], 0xAA) << "nothing past the bitmap";
		}
	}

	TEST(FreeTypeFaceTest, CharactersBeyondTheBasicPlaneAreFoundByTheirCodePoint)
	{
		const std::unique_ptr<platform::GlyphSource> source = platform::CreateGlyphSource();
		ASSERT_TRUE(source->addFontFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
		const std::unique_ptr<platform::GlyphFace> face = source->createFace(platform::FontRequest{ "DejaVu Sans", 40 });
		ASSERT_TRUE(face);
		// The face's missing glyph, which a lone surrogate finds, against the smiling face it has.
		const auto pixels = [&](char32_t c, platform::GlyphMetrics& gm) {
			// The first call gives the size, the second fills the buffer.
			std::vector<uint8> bits(face->glyph(c, platform::GlyphFormat::Gray8, gm, 0, nullptr));
			face->glyph(c, platform::GlyphFormat::Gray8, gm, uint32(bits.size()), bits.data());
			return bits;
		};
		platform::GlyphMetrics smiling, missing;
		// 0xD83D is the first half of this character's UTF-16 pair. A lookup by that unit alone
		// would find the missing glyph, and the two bitmaps would be equal.
		const std::vector<uint8> smile = pixels(U'\U0001F600', smiling), none = pixels(0xD83D, missing);
		ASSERT_FALSE(smile.empty());
		EXPECT_NE(smile, none);
		EXPECT_EQ(none, pixels(0x10FFFF, missing)) << "a code point the face lacks finds the missing glyph too";
	}

	TEST_F(RealFontTest, HostileGlyphSizesAreBoundedBeforeRasterising)
	{
		const std::vector<uint8> bytes = HostileFont();
		MemoryReader reader(bytes.data(), bytes.size());
		ASSERT_TRUE(fonts().registerFontFromReader(reader));

		// Started after registration, so the font's own bytes don't count.
		const int64 start = ResetPeakKB();
		ASSERT_GT(start, 0);
		for (const FontStyle style : { FontStyle::Regular, FontStyle::Bitmap, FontStyle::Outline })
		{
			// Size 8 gives a cell of 16 pixels, one per font unit, and 64 in Outline, where A
			// would even be 64000 pixels wide.
			const uint32 id = fonts().create(u"Tovel Boxes", 8, style);
			ASSERT_NE(id, 0u);
			const FontData& font = *fonts().record(id);
			EXPECT_EQ(fonts().getMetrics(id).tmHeight, style == FontStyle::Outline ? 64 : 16) << "the box font itself";
			fonts().draw(id, u"ABC", Vec2{}, TextOptions{});
			Image image(32, 32);
			fonts().paintToImage(id, image, u"ABC", Point{}, TextOptions{});
			// The width comes from the advance, which doesn't depend on the glyph having pixels.
			EXPECT_EQ(fonts().region(id, u"A", 1.0).w, 16000) << "measured all the same";

			EXPECT_EQ(font.glyphs.at(u'A').bitmapSize, 0) << int(style);
			EXPECT_EQ(font.glyphs.at(u'B').bitmapSize, 0) << int(style);
			EXPECT_GT(font.glyphs.at(u'C').bitmapSize, 0) << int(style);
			EXPECT_EQ(font.atlasHeight, 160) << "the atlas never grew for them";
			EXPECT_FALSE(font.atlas.isEmpty());
		}
		// One peak for all three styles, drawing and painting included. A alone would need
		// 256,000,000 bytes in gray; B's 8,000,000 could hide below the bound, which is why its
		// bitmapSize is checked separately.
		EXPECT_LT(StatusKB("VmHWM:") - start, 64 * 1024) << "kilobytes above the start";
	}

	TEST_F(RealFontTest, EngineFacesAliasesAndSubstitutes)
	{
		struct Case { const char16_t* name; FontStyle style; };
		// Names in another letter case, a Japanese alias, styles the face may lack and a name that
		// doesn't exist: creation must succeed for each.
		for (const Case& c : { Case{ u"M+ 1p medium", FontStyle::Regular }, Case{ u"m+ 1P BOLD", FontStyle::Regular }, Case{ u"M+ 1p medium", FontStyle::Bold },
				 Case{ u"メイリオ", FontStyle::Italic }, Case{ u"UmePlus P Gothic", FontStyle::Bitmap }, Case{ u"No Such Face", FontStyle::Regular } })
		{
			const uint32 id = fonts().create(c.name, 11, c.style);
			ASSERT_NE(id, 0u) << Unicode::ToUTF8(StringView(c.name));
			// The cell height is asked for; rounding of the size may lose one pixel.
			EXPECT_NEAR(fonts().getMetrics(id).tmHeight, 22, 1) << Unicode::ToUTF8(StringView(c.name));
			const Rect r = fonts().region(id, u"あA", 1.0);
			EXPECT_GT(r.w, 11) << Unicode::ToUTF8(StringView(c.name));
			EXPECT_FALSE(fonts().getGlyph(id, u'あ').texture.isEmpty());
		}
		EXPECT_EQ(fonts().getMetrics(0).tmWeight, 400) << "the Null font";
		EXPECT_EQ(fonts().getMetrics(fonts().create(u"M+ 1p medium", 11, FontStyle::Bold)).tmWeight, 700) << "bold made up from the medium face";
	}

	TEST_F(RealFontTest, AFaceNotFoundNamesItsStandInOnce)
	{
		const String lead = u"フォント \"No Such Face\" が見つからないため、\"";
		const uint32 first = fonts().create(u"No Such Face", 11, FontStyle::Regular);
		ASSERT_NE(first, 0u);
		const std::string standIn = fonts().record(first)->face->standIn();
		ASSERT_FALSE(standIn.empty());
		const String line = lead + Unicode::FromUTF8(standIn) + u"\" を代わりに使用します。";
		// The raw file is searched here, so the text has to be escaped as it is in the HTML, and
		// the class shows that it was logged as a warning.
		EXPECT_NE(log.folder.read("log.html").find("<p class=\"warning\">" + Unicode::ToUTF8(line.xmlEscaped()) + "</p>"), std::string::npos);

		// Other sizes and styles of the same name, and faces that are found, add no line.
		for (const char16_t* name : { u"No Such Face", u"No Such Face", u"M+ 1p medium", u"Meiryo", u"DejaVu Sans", u"dejavu sans" })
			ASSERT_NE(fonts().create(name, 20, FontStyle::Bold), 0u) << Unicode::ToUTF8(StringView(name));
		EXPECT_EQ(log.count(lead), 1u);
		EXPECT_EQ(log.count(u" を代わりに使用します。"), 1u);

		EXPECT_NE(fonts().create(u"Another Missing Face", 11, FontStyle::Regular), 0u);
		EXPECT_EQ(log.count(u"フォント \"Another Missing Face\" が見つからないため、\""), 1u) << "each name is told once";
	}

	TEST_F(RealFontTest, FilesByPathAndPaintedPixelsInsideTheRegion)
	{
		ASSERT_TRUE(fonts().registerFontFile(u"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
		const uint32 id = fonts().create(u"DejaVu Sans", 12, FontStyle::Regular);
		ASSERT_NE(id, 0u);
		EXPECT_NEAR(fonts().getMetrics(id).tmHeight, 24, 1);

		for (const uint32 font : { id, fonts().create(u"M+ 1p medium", 12, FontStyle::Outline) })
		{
			Image image(96, 40, Color(0, 0, 0, 255));
			// The text starts at (4, 3), away from the corner, so pixels painted left of or above
			// the region would be seen.
			const Rect r = fonts().paintToImage(font, image, u"Tg文字", Point{ 4, 3 }, TextOptions{});
			int32 painted = 0;
			for (int32 y = 0; y < 40; ++y)
				for (int32 x = 0; x < 96; ++x)
				{
					if (image[y][x] == Color(0, 0, 0, 255))
						continue;
					++painted;
					// One extra column is allowed on the right; the other three sides are exact.
					EXPECT_TRUE(x >= r.x && x < r.x + r.w + 1 && y >= r.y && y < r.y + r.h) << x << "," << y;
				}
			// Without this an image left untouched would pass, as the loop checks only changed
			// pixels.
			EXPECT_GT(painted, 50);
		}
		EXPECT_FALSE(fonts().registerFontFile(u"/usr/share/fonts/none.ttf"));
	}
}
