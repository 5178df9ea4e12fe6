/*
 * Lays out text in a font, then measures it, draws it as textured quads or paints it into an
 * image. Measuring, drawing and painting share one walk, LayOut, and differ in the two callables
 * they hand it: one supplies a character's glyph, the other receives its position. Drawing takes
 * pixels from the font's atlas, which has to be prepared before the walk, while painting
 * rasterises each character during the walk into buffers held by the CFont. fitCount walks the
 * text by itself, because it stops at a width. Font and DrawableString forward to the engine's
 * font component and return empty results when there is none.
 */
#include <algorithm>
#include <cmath>
#include "CFont.hpp"
#include "Font.hpp"
#include "ITovelSprite.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"

namespace tvl
{
	namespace
	{
		// Newline and tab also count as control characters here, so callers must test for those
		// two first. The others get no glyph and no advance.
		bool IsControl(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

		// The step to the next multiple of the tab width from the line start; the remainder keeps rel's sign.
		double TabStep(double rel, double tabWidth)
		{
			// With a tab width of 32, rel 40 gives 24 and lands on 64, rel 64 gives a full 32, and
			// rel -2 gives 34 and lands on 32. A width of zero or less makes tabs take no space.
			return tabWidth > 0 ? tabWidth - std::fmod(rel, tabWidth) : 0.0;
		}

		struct LayoutResult
		{
			// The widest line, not the last one.
			double width = 0;
			// Starts at 1, so an empty text still has the height of one line.
			int32 lines = 1;
		};

		// The layout of a text in lines: glyphOf(c) gives each printable character's glyph, place(index, c, glyph,
		// x, y) sees where its pixels go. A surrogate pair is one character, at the index of its first unit.
		template <class GlyphOf, class Place>
		LayoutResult LayOut(StringView text, double x0, double y0, int32 lineHeight, double tabWidth, GlyphOf&& glyphOf, Place&& place)
		{
			LayoutResult r;
			// penX and penY are absolute positions; sum is the distance advanced on the current
			// line, and rsb the blank space right of the last glyph that had pixels.
			double penX = x0, penY = y0, sum = 0, rsb = 0;
			bool afterNewline = false;
			std::size_t units = 1;
			for (std::size_t i = 0; i < text.size(); i += units)
			{
				const char32_t c = CodePointAt(text, i, units);
				// A line is counted only once something follows its newline: "a\n" has 1 line,
				// "a\n\nb" has 3.
				if (afterNewline)
					++r.lines;
				afterNewline = c == u'\n';
				if (c == u'\n')
				{
					penX = x0;
					penY += lineHeight;
					sum = 0;
				}
				else if (c == u'\t')
				{
					const double step = TabStep(penX - x0, tabWidth);
					penX += step;
					sum += step;
				}
				else if (!IsControl(c))
				{
					const Glyph g = glyphOf(c);
					// The ink of a line's first glyph begins exactly at the line's start.
					if (penX == x0)
					{
						// Taking the offset off the pen cancels the one added in the place call,
						// so x comes out as x0. After a leading tab the pen is no longer at x0 and
						// the glyph keeps its offset.
						penX -= g.xOffset;
						sum -= g.xOffset;
					}
					place(i, c, g, penX + g.xOffset, penY + g.yOffset);
					penX += g.advance;
					sum += g.advance;
					// A glyph without pixels, such as a space, leaves rsb as it was.
					if (g.bitmapSize > 0)
						rsb = g.advance - g.w - g.xOffset;
					// The width ends at the ink, not at the advance. A single glyph with offset 1,
					// width 7 and advance 10 gives sum 9 and rsb 2, so the width is 7.
					r.width = std::max(r.width, sum - rsb);
					continue;
				}
				// Reached by tabs, newlines and control characters, for which the whole advance
				// counts, with no rsb taken off.
				r.width = std::max(r.width, sum);
			}
			return r;
		}

		uint8 Blend(uint8 c, uint8 old, uint32 p)
		{
			// p is a weight from 0 to 65025 (255 * 255), the product of an alpha and a coverage.
			// The sum peaks at 255 * 65025, which fits 32 bits.
			return uint8((uint32(c) * p + uint32(old) * (65025 - p)) / 65025);
		}
	}

	int32 CFont::lineHeight(const FontData& font, double spacing) const
	{
		// Outline metrics are four times too large and are reduced in whole numbers before the
		// spacing applies: tmHeight 130 gives 32, and spacing 1.5 then gives 48.
		const int32 height = font.outline ? font.metrics.tmHeight / 4 : font.metrics.tmHeight;
		const double h = height * spacing;
		// A NaN or huge spacing must not reach the integer conversion.
		return std::isfinite(h) ? int32(std::clamp(h, -1e9, 1e9)) : 0;
	}

	Glyph CFont::measure(FontData& font, char32_t c)
	{
		platform::GlyphMetrics gm;
		// With no buffer passed, the call yields only the metrics and the bitmap's size.
		uint32 size = font.face ? font.face->glyph(c, platform::GlyphFormat::Gray4, gm, 0, nullptr) : platform::GlyphError;
		if (size == platform::GlyphError)
		{
			// A character that cannot be measured becomes an empty glyph with no advance, so the
			// layout goes on without it.
			size = 0;
			gm = {};
		}
		const int32 boxX = int32(std::min<uint32>(gm.blackBoxX, 1 << 20)), boxY = int32(std::min<uint32>(gm.blackBoxY, 1 << 20));
		const int32 ascent = font.metrics.tmAscent;
		if (!font.outline)
			return Glyph{ 0, 0, boxX, boxY, ascent - gm.originY, int32(size), gm.cellIncX, gm.originX };
		const int32 e = outlinePen(font);
		// The box grows by the pen and is rounded up to a multiple of four before it is quartered:
		// pen 8 and box 50 give 60, hence 15 pixels.
		return Glyph{ 0, 0, ((e + boxX + 3) & ~3) / 4, ((e + boxY + 3) & ~3) / 4, ascent / 4 - gm.originY / 4, int32(size), gm.cellIncX / 4, gm.originX / 4 };
	}

	Glyph CFont::glyphOf(FontData& font, char32_t c)
	{
		const auto it = font.glyphs.find(c);
		// A glyph missing from the cache is measured but not stored, so measuring a text does not
		// fill the atlas.
		return it != font.glyphs.end() ? it->second : measure(font, c);
	}

	double CFont::tabWidth(FontData& font)
	{
		// The tab width passed here is 0; the text is a single space, so it is not used. A tab is
		// eight such spaces wide.
		const LayoutResult space = LayOut(u" ", 0, 0, 0, 0, [&](char32_t c) { return glyphOf(font, c); }, [](auto&&...) {});
		return space.width * 8;
	}

	Rect CFont::region(uint32 id, const String& text, double lineSpacing)
	{
		FontData& font = *m_table.get(id);
		const int32 line = lineHeight(font, lineSpacing);
		const LayoutResult r = LayOut(text, 0, 0, line, tabWidth(font), [&](char32_t c) { return glyphOf(font, c); }, [](auto&&...) {});
		// The fraction of the width is dropped. The origin stays at 0, 0 and
		// DrawableString::region adds the caller's position.
		return Rect{ 0, 0, int32(r.width), r.lines * line };
	}

	template <class Emit>
	RectF CFont::drawGlyphs(uint32 id, const String& text, const Vec2& pos, const TextOptions& options, Emit emit)
	{
		FontData& font = *m_table.get(id);
		// All glyphs first: a growing atlas is replaced before any quad of the text refers to it.
		prepare(font, text);
		ITovelSprite* sprite = TovelEngine::Exists() ? TovelEngine::GetSprite() : nullptr;
		// Read after prepare, since the atlas may have grown; the minimum of 1 avoids dividing by
		// zero while there is no atlas.
		const float W = float(std::max(1, font.atlasWidth)), H = float(std::max(1, font.atlasHeight));
		const int32 line = lineHeight(font, options.lineSpacing);
		const LayoutResult r = LayOut(text, pos.x, pos.y, line, tabWidth(font), [&](char32_t c) { return glyphOf(font, c); },
			[&](std::size_t index, char32_t c, const Glyph& g, double x, double y) {
				// A skipped glyph still advances the pen, so the returned area is the same with or
				// without a sprite component.
				if (g.bitmapSize <= 0 || !sprite || !font.glyphs.contains(c))
					return;
				const FloatRect uv{ g.x / W, g.y / H, (g.x + g.w) / W, (g.y + g.h) / H };
				emit(*sprite, font.atlas, uv, g, index, c, x, y);
			});
		return RectF{ pos.x, pos.y, r.width, double(r.lines) * line };
	}

	RectF CFont::draw(uint32 id, const String& text, const Vec2& pos, const TextOptions& options)
	{
		return drawGlyphs(id, text, pos, options, [&](ITovelSprite& sprite, const Texture& atlas, const FloatRect& uv, const Glyph& g, std::size_t, char32_t, double x, double y) {
			sprite.addTexturedRect(atlas, FloatRect{ float(x), float(y), float(x + g.w), float(y + g.h) }, uv, options.color);
		});
	}

	void CFont::drawWithCallback(uint32 id, const String& text, const Vec2& pos, const TextOptions& options, const std::function<void(GlyphDrawInfo&)>& callback)
	{
		if (!callback)
		{
			Log(LogLevel::Fail, u"drawWithCallback にコールバックが指定されていません。");
			return;
		}
		drawGlyphs(id, text, pos, options, [&](ITovelSprite& sprite, const Texture& atlas, const FloatRect& uv, const Glyph& g, std::size_t index, char32_t c, double x, double y) {
			// Index and length are in UTF-16 units. Characters without pixels, such as spaces,
			// never reach the callback.
			GlyphDrawInfo info{ Vec2{ x, y }, pos, int32(text.size()), int32(index), options.color, int32(c) };
			callback(info);
			// The callback may change pos and color for this quad. Size and uv still come from the
			// glyph, and the following glyphs are not shifted, because the pen belongs to LayOut.
			sprite.addTexturedRect(atlas, FloatRect{ float(info.pos.x), float(info.pos.y), float(info.pos.x + g.w), float(info.pos.y + g.h) }, uv, info.color);
		});
	}

	int32 CFont::fitCount(uint32 id, const String& text, double width)
	{
		FontData& font = *m_table.get(id);
		const double tab = tabWidth(font);
		// Counted in UTF-16 units, a surrogate pair's two together, so that the count never splits a character.
		int32 count = 0;
		double d = 0;
		bool first = true;
		std::size_t units = 1;
		for (std::size_t i = 0; i < text.size(); i += units)
		{
			// Written as a negation so that a NaN width also stops the loop, giving 0 like a
			// negative width.
			if (!(d <= width))
				break;
			const char32_t c = CodePointAt(text, i, units);
			count += int32(units);
			// The newline itself is counted, and nothing after it.
			if (c == u'\n')
				break;
			if (c == u'\t')
				d += TabStep(d, tab);
			else if (!IsControl(c))
			{
				const Glyph g = glyphOf(font, c);
				// Same start-of-line correction as in LayOut, but made at most once.
				if (first && d == 0)
					d -= g.xOffset;
				first = false;
				d += g.advance;
			}
			// The full advance must fit, including blank space right of the ink. With three
			// advances of 10 and a width of 25, the third reaches 30 and is taken back, leaving 2.
			if (d > width)
			{
				count -= int32(units);
				break;
			}
		}
		return count;
	}

	// ---- Painting into images ----

	template <class Blend>
	Rect CFont::paint(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options, Blend blend)
	{
		FontData& font = *m_table.get(id);
		const TextMetrics& tm = font.metrics;
		const int32 line = lineHeight(font, options.lineSpacing);
		const int32 e = outlinePen(font);
		const platform::GlyphFormat format = font.bitmap ? platform::GlyphFormat::Bitmap : platform::GlyphFormat::Gray8;
		uint32 w4 = 0, h4 = 0;
		// pixels, w4, h4 and the pixel buffers describe only the latest glyph. This works because
		// LayOut calls place directly after glyphOf for the same character.
		bool pixels = false;

		// Each unit's bitmap is fetched as its glyph is laid out, and painted right after; nothing is cached.
		auto glyphOfPaint = [&](char32_t c) {
			platform::GlyphMetrics gm;
			uint32 size = font.face->glyph(c, format, gm, 0, nullptr);
			if (size == platform::GlyphError)
			{
				size = 0;
				gm = {};
			}
			const int32 boxX = int32(std::min<uint32>(gm.blackBoxX, 1 << 14)), boxY = int32(std::min<uint32>(gm.blackBoxY, 1 << 14));
			pixels = size > 0;
			if (!font.outline)
			{
				// What the atlas would not take is not rasterised for a picture either.
				pixels = pixels && holds(font, boxX, boxY);
				// The second call fetches the pixels; any size other than the announced one drops
				// the glyph's image but keeps its advance.
				if (pixels)
					pixels = font.face->glyph(c, format, gm, size, scratch(size)) == size;
				return Glyph{ 0, 0, boxX, boxY, tm.tmAscent - gm.originY, pixels ? int32(size) : 0, gm.cellIncX, gm.originX };
			}
			w4 = uint32(std::max(0, (boxX + e + 3) & ~3));
			h4 = uint32(std::max(0, (boxY + e + 3) & ~3));
			pixels = pixels && holds(font, int32(w4 / 4), int32(h4 / 4));
			if (pixels)
				pixels = renderOutline(font, c, gm, w4, h4);
			// A rendered glyph's advance is rounded up, while measure rounds toward zero: 41
			// becomes 11 here and 10 there, so a painted text can be wider than region reports.
			const int32 advance = pixels ? (gm.cellIncX + 3) / 4 : gm.cellIncX / 4;
			return Glyph{ 0, 0, int32(w4 / 4), int32(h4 / 4), tm.tmAscent / 4 - gm.originY / 4, pixels ? int32(size) : 0, advance, gm.originX / 4 };
		};

		const int32 width = int32(image.width()), height = int32(image.height());
		const LayoutResult r = LayOut(text, pos.x, pos.y, line, tabWidth(font), glyphOfPaint, [&](std::size_t, char32_t, const Glyph& g, double gx, double gy) {
			if (!pixels)
				return;
			const int32 left = int32(gx), top = int32(gy);
			// Rows are padded to four bytes. A width of 33 takes 8 bytes at one bit per pixel and
			// 36 at one byte per pixel.
			const uint32 pitch = font.bitmap ? (uint32(g.w) + 31) / 32 * 4 : (uint32(g.w) + 3) & ~3u;
			// Clips the glyph box to the image: left -3 starts at column 3, and a box wholly
			// outside leaves an empty range.
			const int32 x0 = std::max(0, -left), y0 = std::max(0, -top);
			const int32 x1 = std::min(g.w, width - left), y1 = std::min(g.h, height - top);
			for (int32 y = y0; y < y1; ++y)
			{
				Color* row = image[std::size_t(top + y)] + left;
				for (int32 x = x0; x < x1; ++x)
				{
					if (font.outline)
					{
						// One image pixel covers 4 by 4 samples of the enlarged picture, so
						// dividing by 16 gives their average.
						const BlockSums sums = SumBlock(m_outlinePicture.data(), w4, x, y);
						blend.outline(row[x], sums.fill / 16, sums.outline / 16, sums.background / 16, font.outlineStyle);
					}
					else
					{
						const uint8 v = m_scratch[std::size_t(y) * pitch + (font.bitmap ? std::size_t(x) / 8 : std::size_t(x))];
						// The leftmost pixel is the highest bit: x = 10 tests 0x20 in byte 1. Gray
						// values run to 64 and are stretched to 255, so 32 becomes 127.
						const uint32 coverage = font.bitmap ? ((v & (0x80 >> (x % 8))) ? 255 : 0) : uint32(v) * 255 / 64;
						blend.plain(row[x], std::min<uint32>(coverage, 255));
					}
				}
			}
		});
		return Rect{ pos.x, pos.y, int32(r.width), r.lines * line };
	}

	Rect CFont::paintToImage(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options)
	{
		const Color c = options.color;
		struct
		{
			Color c;
			void plain(Color& px, uint32 a) const
			{
				// Blends over the picture and keeps the pixel's own alpha.
				const uint32 p = uint32(c.a) * a;
				px = Color(Blend(c.r, px.r, p), Blend(c.g, px.g, p), Blend(c.b, px.b, p), px.a);
			}
			// Products reach 255^4: the sums need 64 bits.
			void outline(Color& px, uint32 R, uint32 G, uint32 B, const FontOutline& o) const
			{
				if (B == 255)
					return;
				const uint64 I = uint64(255 - B) * c.a;
				auto channel = [&](uint8 fill, uint8 line, uint8 colour, uint8 old) {
					const uint64 src = (R * fill + G * line) / 255;
					return uint8((src * I * colour + uint64(old) * (65025 - I) * 255) / 16581375);
				};
				px = Color(channel(o.fill.r, o.outline.r, c.r, px.r), channel(o.fill.g, o.outline.g, c.g, px.g), channel(o.fill.b, o.outline.b, c.b, px.b), px.a);
			}
		} blend{ c };
		return paint(id, image, text, pos, options, blend);
	}

	Rect CFont::overwriteToImage(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options)
	{
		const Color c = options.color;
		struct
		{
			Color c;
			void plain(Color& px, uint32 a) const
			{
				// Replaces the pixel: the colour stays at full strength and coverage goes into
				// alpha. Every pixel of the clipped glyph box is written, so uncovered ones become
				// transparent and erase what was there.
				px = Color(c.r, c.g, c.b, uint8(uint32(uint8(a)) * c.a / 255));
			}
			void outline(Color& px, uint32 R, uint32 G, uint32 B, const FontOutline& o) const
			{
				if (B == 255)
				{
					// Pure background gets the tinted outline colour with alpha 0.
					px = Color(uint8(o.outline.r * c.r / 255), uint8(o.outline.g * c.g / 255), uint8(o.outline.b * c.b / 255), 0);
					return;
				}
				auto channel = [&](uint8 fill, uint8 line, uint8 colour) { return uint8((R * fill + G * line) * colour / 65025); };
				px = Color(channel(o.fill.r, o.outline.r, c.r), channel(o.fill.g, o.outline.g, c.g), channel(o.fill.b, o.outline.b, c.b),
					uint8((o.fill.a * R + o.outline.a * G) * c.a / 65025));
			}
		} blend{ c };
		return paint(id, image, text, pos, options, blend);
	}

	// ---- Font and DrawableString ----

	namespace
	{
		ITovelFont* Fonts()
		{
			// Null without an engine; the callers below test for that and return a fallback.
			return TovelEngine::Exists() ? TovelEngine::GetFont() : nullptr;
		}
	}

	DrawableString Font::operator()(const String& text) const
	{
		return DrawableString(*this, text);
	}

	RectF Font::draw(const String& text, const Vec2& pos, const Color& color, double lineSpacing) const
	{
		// Goes through DrawableString, so the fallback for an absent component lives there.
		return DrawableString(*this, text).draw(pos, color, lineSpacing);
	}

	RectF Font::drawCenter(const String& text, const Vec2& center, const Color& color, double lineSpacing) const
	{
		return DrawableString(*this, text).drawCenter(center, color, lineSpacing);
	}

	Rect Font::region(const String& text, const Point& pos, double lineSpacing) const
	{
		return DrawableString(*this, text).region(pos, lineSpacing);
	}

	int32 Font::fitCount(const String& text, double width) const
	{
		ITovelFont* fonts = Fonts();
		return fonts ? fonts->fitCount(id(), text, width) : 0;
	}

	RectF DrawableString::draw(const Vec2& pos, const Color& color, double lineSpacing) const
	{
		ITovelFont* fonts = Fonts();
		return fonts ? fonts->draw(font.id(), text, pos, TextOptions{ lineSpacing, color }) : RectF{ pos.x, pos.y, 0, 0 };
	}

	RectF DrawableString::drawCenter(const Vec2& center, const Color& color, double lineSpacing) const
	{
		const Rect r = region(Point{}, lineSpacing);
		// With a centre of 100 and a width of 15, the half is 7 and drawing starts at 93.
		return draw(Vec2{ center.x - (r.x + r.w / 2), center.y - (r.y + r.h / 2) }, color, lineSpacing);
	}

	Rect DrawableString::region(const Point& pos, double lineSpacing) const
	{
		ITovelFont* fonts = Fonts();
		// Without a font component the area is empty but still moved to pos.
		Rect r = fonts ? fonts->region(font.id(), text, lineSpacing) : Rect{};
		r.x += pos.x;
		r.y += pos.y;
		return r;
	}
}
