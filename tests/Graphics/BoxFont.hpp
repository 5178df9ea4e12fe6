/*
 * Builds a TrueType font in memory from a list of rectangles. Make fills one big-endian byte
 * buffer per table, then writes the table directory and the padded tables behind it. The glyph
 * order ties the tables together: cmap, glyf, loca and hmtx must agree that glyph 0 is empty and
 * that glyphs[i] is glyph i + 1. The list must not be empty, as its first and last characters
 * bound the cmap.
 */
#pragma once
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tvl::test
{
	// The bytes of a TrueType font whose glyphs are plain rectangles, so that tests can give FreeType any
	// glyph size they need, hostile ones included, without a font file.
	struct BoxGlyph
	{
		char16_t c;
		int16_t xMin, yMin, xMax, yMax;  // font units, y upwards from the baseline
		uint16_t advance;
	};

	class BoxFont
	{
	public:
		// Characters must be consecutive and ascending, starting at glyphs.front().c.
		static std::vector<uint8_t> Make(const std::string& family, uint16_t unitsPerEm, int16_t ascender, int16_t descender, const std::vector<BoxGlyph>& glyphs)
		{
			const uint16_t count = uint16_t(glyphs.size() + 1);  // glyph 0 is the empty .notdef
			std::vector<Table> tables;

			Bytes cmap;
			{
				const uint16_t first = glyphs.front().c, last = glyphs.back().c;
				cmap.u16(0).u16(1).u16(3).u16(1).u32(12);  // one Windows Unicode BMP subtable
				cmap.u16(4).u16(16 + 2 * 8).u16(0).u16(4).u16(4).u16(1).u16(0);  // format 4, two segments
				cmap.u16(last).u16(0xFFFF).u16(0).u16(first).u16(0xFFFF);  // ends, pad, starts
				// The delta is added modulo 65536: for a first character of 65 it is 65472, and 65
				// + 65472 wraps to glyph 1. The closing 0xFFFF segment maps to glyph 0 the same
				// way.
				cmap.u16(uint16_t(1 - first)).u16(1).u16(0).u16(0);  // deltas, range offsets
			}
			Bytes glyf, loca;
			// Glyph 0 runs from 0 to 0, so it has no outline. Each later entry is a glyph's end in
			// units of two bytes: a record takes 34 bytes, giving 17, 34 and so on.
			loca.u16(0).u16(0);
			for (const BoxGlyph& g : glyphs)
			{
				// One clockwise contour of four on-curve points with word-sized deltas.
				glyf.u16(1).i16(g.xMin).i16(g.yMin).i16(g.xMax).i16(g.yMax).u16(3).u16(0);
				for (int i = 0; i < 4; ++i)
					glyf.u8(0x01);
				// The x deltas, then the y deltas, walk from bottom left to top left, top right
				// and bottom right.
				glyf.i16(g.xMin).i16(0).i16(int16_t(g.xMax - g.xMin)).i16(0);
				glyf.i16(g.yMin).i16(int16_t(g.yMax - g.yMin)).i16(0).i16(int16_t(g.yMin - g.yMax));
				loca.u16(uint16_t(glyf.data.size() / 2));
			}
			int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
			uint16_t widest = 0;
			for (const BoxGlyph& g : glyphs)
			{
				xMin = std::min(xMin, g.xMin), yMin = std::min(yMin, g.yMin), xMax = std::max(xMax, g.xMax), yMax = std::max(yMax, g.yMax);
				widest = std::max(widest, g.advance);
			}
			Bytes head;
			head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(unitsPerEm);
			head.u32(0).u32(0).u32(0).u32(0);
			// The zero before the last one selects the short loca format written above.
			head.i16(xMin).i16(yMin).i16(xMax).i16(yMax).u16(0).u16(8).i16(2).i16(0).i16(0);
			Bytes hhea;
			hhea.u32(0x00010000).i16(ascender).i16(descender).i16(0).u16(widest).i16(xMin).i16(0).i16(xMax);
			hhea.i16(1).i16(0).i16(0).i16(0).i16(0).i16(0).i16(0).i16(0).u16(count);
			Bytes hmtx;
			hmtx.u16(0).i16(0);
			for (const BoxGlyph& g : glyphs)
				hmtx.u16(g.advance).i16(g.xMin);
			Bytes maxp;
			maxp.u32(0x00010000).u16(count).u16(4).u16(1).u16(0).u16(0).u16(2);
			for (int i = 0; i < 8; ++i)
				maxp.u16(0);
			Bytes name;
			{
				Bytes text;
				for (const char ch : family)
					text.u16(uint8_t(ch));
				name.u16(0).u16(1).u16(6 + 12).u16(3).u16(1).u16(0x0409).u16(1).u16(uint16_t(text.data.size())).u16(0);
				name.data.insert(name.data.end(), text.data.begin(), text.data.end());
			}
			tables = { { "cmap", cmap }, { "glyf", glyf }, { "head", head }, { "hhea", hhea }, { "hmtx", hmtx }, { "loca", loca },
				{ "maxp", maxp }, { "name", name } };

			Bytes out;
			const uint16_t n = uint16_t(tables.size());
			// The search fields 128 and 3 hold for exactly eight tables, so they must change with
			// the table list.
			out.u32(0x00010000).u16(n).u16(128).u16(3).u16(uint16_t(n * 16 - 128));
			uint32_t offset = 12 + 16 * n;
			for (const Table& t : tables)
			{
				out.data.insert(out.data.end(), t.tag, t.tag + 4);
				out.u32(Checksum(t.bytes.data)).u32(offset).u32(uint32_t(t.bytes.data.size()));
				// Offsets count the padding added below: 34 bytes take up 36.
				offset += (uint32_t(t.bytes.data.size()) + 3) & ~3u;
			}
			for (const Table& t : tables)
			{
				out.data.insert(out.data.end(), t.bytes.data.begin(), t.bytes.data.end());
				out.data.resize((out.data.size() + 3) & ~std::size_t(3), 0);
			}
			return out.data;
		}

	private:
		struct Bytes
		{
			std::vector<uint8_t> data;
			Bytes& u8(uint8_t v) { data.push_back(v); return *this; }
			Bytes& u16(uint16_t v) { return u8(uint8_t(v >> 8)).u8(uint8_t(v)); }
			Bytes& i16(int16_t v) { return u16(uint16_t(v)); }
			Bytes& u32(uint32_t v) { return u16(uint16_t(v >> 16)).u16(uint16_t(v)); }
		};
		struct Table
		{
			const char* tag;
			Bytes bytes;
		};
		static uint32_t Checksum(const std::vector<uint8_t>& d)
		{
			// Sums big-endian words, with missing bytes at the end read as zero, like the padding.
			uint32_t sum = 0;
			for (std::size_t i = 0; i < d.size(); i += 4)
			{
				uint32_t word = 0;
				for (std::size_t k = 0; k < 4; ++k)
					word = (word << 8) | (i + k < d.size() ? d[i + k] : 0);
				sum += word;
			}
			return sum;
		}
	};
}
