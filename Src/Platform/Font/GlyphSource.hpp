#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Typefaces and glyph pictures in the shapes the font component works with: a font is asked for by
// face name and cell height, its metrics have the classic text-metric fields, and glyph bitmaps come
// in 4-byte rows (one bit per pixel, most significant first, or one byte of 0..64 per pixel).
namespace tvl::platform
{
	using int32 = std::int32_t;
	using uint8 = std::uint8_t;
	using uint32 = std::uint32_t;

	struct TextMetrics
	{
		int32 tmHeight = 0;  // ascent + descent
		int32 tmAscent = 0;
		int32 tmDescent = 0;
		int32 tmInternalLeading = 0;
		int32 tmExternalLeading = 0;
		int32 tmAveCharWidth = 0;
		int32 tmMaxCharWidth = 0;
		int32 tmWeight = 0;
		uint8 tmItalic = 0;
	};

	struct GlyphMetrics
	{
		uint32 blackBoxX = 0, blackBoxY = 0;
		// The ink's top-left corner from the pen on the baseline; y counts upwards.
		int32 originX = 0, originY = 0;
		int32 cellIncX = 0, cellIncY = 0;
	};

	enum class GlyphFormat : uint32
	{
		Bitmap = 1,  // one bit per pixel
		Gray4 = 5,   // metrics only here
		Gray8 = 6,   // levels 0..64
	};

	inline constexpr uint32 GlyphError = 0xFFFFFFFF;

	struct FontRequest
	{
		std::string face;  // UTF-8
		// The cell height in pixels (ascent + descent).
		int32 height = 0;
		// 0 leaves the weight to the face; 700 asks for bold.
		int32 weight = 0;
		bool italic = false;
		// One-bit glyphs without anti-aliasing.
		bool monochrome = false;
	};

	// A font made from a request; it lives as long as the engine font that holds it.
	class GlyphFace
	{
	public:
		virtual ~GlyphFace() = default;
		virtual const TextMetrics& metrics() const = 0;
		// The bytes the glyph's bitmap takes (0 for a glyph without pixels, GlyphError on failure); the bitmap is
		// written when buffer holds that many. c is a code point (a lone surrogate finds the face's missing glyph).
		virtual uint32 glyph(char32_t c, GlyphFormat format, GlyphMetrics& metrics, uint32 bufferSize, uint8* buffer) = 0;
		// The glyph's outline drawn with its cell's top-left corner at (x, y) into a width x height picture of
		// blue, green and red bytes: blue where nothing is, green under a pen of penWidth pixels (at least 1)
		// along the outline, red where the glyph is filled.
		virtual bool drawOutlined(char32_t c, int32 penWidth, int32 x, int32 y, uint32 width, uint32 height, uint8* bgr) = 0;
		// The family (UTF-8) of the face that stands in for a face name not found; empty when it was found.
		virtual std::string standIn() const { return {}; }
	};

	// The typefaces of the process: the system's and those registered for it alone.
	class GlyphSource
	{
	public:
		virtual ~GlyphSource() = default;
		// Paths are UTF-8.
		virtual bool addFontFile(const std::string& path) = 0;
		virtual void removeFontFile(const std::string& path) = 0;
		// Lasts as long as the source.
		virtual bool addFontMemory(std::vector<uint8> bytes) = 0;
		// An unknown face name is matched to a similar installed face, so creation fails only when no font
		// can be loaded at all.
		virtual std::unique_ptr<GlyphFace> createFace(const FontRequest& request) = 0;
	};

	// FreeType and fontconfig.
	std::unique_ptr<GlyphSource> CreateGlyphSource();
}
