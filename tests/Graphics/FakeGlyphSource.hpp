/*
 * Stands in for the platform's font source with glyphs that are plain boxes. FakeGlyphSource
 * creates FakeFace objects, and both share one FakeFontState with the test, which sets boxes, cell
 * height and failures there and reads back how often each character was asked for or rasterised.
 * Since the state is shared, a test can still change glyphs after handing the source over.
 */
#pragma once
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <Engine/Foundation/Types.hpp>
#include <Platform/Font/GlyphSource.hpp>

namespace tvl::test
{
	// Glyphs of fixed boxes, so that layout and atlas rules can be checked by arithmetic.
	struct FakeGlyph
	{
		uint32 boxX = 6, boxY = 10;
		int32 originX = 0, originY = 8;
		int32 advance = 6;
		uint8 level = 64;  // every pixel's coverage, 0..64
	};

	struct FakeFontState
	{
		std::map<char32_t, FakeGlyph> glyphs;
		FakeGlyph other;  // every character not in the table
		std::optional<int32> cellHeight;  // else the request's height
		std::set<std::string> files;      // paths the source accepts
		bool failFaces = false;
		// Compare with rasterised to tell measuring calls from those that produced pixels.
		std::map<char32_t, int> asked;       // glyph calls by code point, measuring ones included
		std::map<char32_t, int> rasterised;  // calls that wrote the glyph's pixels

		FakeFontState()
		{
			// The space has no box, only an advance of 5.
			glyphs[u' '] = FakeGlyph{ 0, 0, 0, 0, 5, 0 };
		}
		const FakeGlyph& of(char32_t c) const
		{
			auto it = glyphs.find(c);
			return it != glyphs.end() ? it->second : other;
		}
	};

	class FakeFace final : public platform::GlyphFace
	{
	public:
		FakeFace(std::shared_ptr<FakeFontState> state, const platform::FontRequest& request) : m_state(std::move(state))
		{
			m_metrics.tmHeight = m_state->cellHeight.value_or(request.height);
			// Whole-number division: a cell of 34 gives an ascent of 25, and the descent takes the
			// remaining 9, so the two add up to the height.
			m_metrics.tmAscent = m_metrics.tmHeight * 3 / 4;
			m_metrics.tmDescent = m_metrics.tmHeight - m_metrics.tmAscent;
			m_metrics.tmWeight = request.weight;
		}

		const platform::TextMetrics& metrics() const override { return m_metrics; }

		uint32 glyph(char32_t c, platform::GlyphFormat format, platform::GlyphMetrics& gm, uint32 bufferSize, uint8* buffer) override
		{
			const FakeGlyph& g = m_state->of(c);
			++m_state->asked[c];
			gm = platform::GlyphMetrics{ g.boxX, g.boxY, g.originX, g.originY, g.advance, 0 };
			// An empty box has its metrics filled in and the call counted, but needs no bytes.
			if (g.boxX == 0 || g.boxY == 0)
				return 0;
			const bool mono = format == platform::GlyphFormat::Bitmap;
			// Rows are padded to 4 bytes. A box 6 wide takes 4 bytes a row at one bit per pixel
			// and 8 at one byte per pixel.
			const uint32 pitch = mono ? (g.boxX + 31) / 32 * 4 : (g.boxX + 3) & ~3u;
			const uint32 size = pitch * g.boxY;
			// With no buffer, or one too small, the call only measures and still returns the size
			// needed.
			if (buffer && bufferSize >= size)
			{
				// The fill covers the row padding too.
				std::memset(buffer, mono ? (g.level ? 0xFF : 0) : g.level, size);
				++m_state->rasterised[c];
			}
			return size;
		}

		// The glyph's box filled red, framed green by the pen.
		bool drawOutlined(char32_t c, int32 pen, int32 x, int32 y, uint32 width, uint32 height, uint8* bgr) override
		{
			const FakeGlyph& g = m_state->of(c);
			const int32 left = x + g.originX, top = y + m_metrics.tmAscent - g.originY, p = std::max(1, pen);
			for (uint32 row = 0; row < height; ++row)
				for (uint32 col = 0; col < width; ++col)
				{
					const int32 px = int32(col) - left, py = int32(row) - top;
					const bool inside = px >= 0 && py >= 0 && px < int32(g.boxX) && py < int32(g.boxY);
					// The frame reaches p / 2 pixels to both sides of the box's border: a pen of 4
					// covers 2 outside and 2 inside, while a pen of 1 halves to 0 and leaves no
					// frame.
					const bool edge = px >= -p / 2 && py >= -p / 2 && px < int32(g.boxX) + p / 2 && py < int32(g.boxY) + p / 2 &&
						!(px >= p / 2 && py >= p / 2 && px < int32(g.boxX) - p / 2 && py < int32(g.boxY) - p / 2);
					uint8* o = bgr + (std::size_t(row) * width + col) * 3;
					// Blue marks the background, so each pixel is purely fill, outline or nothing.
					o[0] = (!inside && !edge) ? 255 : 0;
					o[1] = edge ? 255 : 0;
					o[2] = (inside && !edge) ? 255 : 0;
				}
			return true;
		}

	private:
		std::shared_ptr<FakeFontState> m_state;
		platform::TextMetrics m_metrics;
	};

	class FakeGlyphSource final : public platform::GlyphSource
	{
	public:
		explicit FakeGlyphSource(std::shared_ptr<FakeFontState> state) : m_state(std::move(state)) {}

		bool addFontFile(const std::string& path) override { return m_state->files.contains(path); }
		void removeFontFile(const std::string&) override {}
		// Any bytes pass as a font; only an empty vector is refused.
		bool addFontMemory(std::vector<uint8> bytes) override { return !bytes.empty(); }
		std::unique_ptr<platform::GlyphFace> createFace(const platform::FontRequest& request) override
		{
			if (m_state->failFaces)
				return nullptr;
			return std::make_unique<FakeFace>(m_state, request);
		}

	private:
		std::shared_ptr<FakeFontState> m_state;
	};
}
