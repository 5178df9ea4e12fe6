#pragma once
#include <functional>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Color.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/String.hpp"
#include "Texture.hpp"
#include "../../Platform/Font/GlyphSource.hpp"

namespace tvl
{
	class IReader;
	class Image;

	enum class FontStyle : int32
	{
		Regular = 0,
		Bold = 1,
		Italic = 2,
		BoldItalic = 3,
		Bitmap = 4,
		BitmapBold = 5,
		BitmapItalic = 6,
		BitmapBoldItalic = 7,
		Outline = 8,
	};

	// The font's metrics in the classic text-metric fields; tmHeight is the font's height.
	using TextMetrics = platform::TextMetrics;

	// Colours and width of Outline fonts.
	struct FontOutline
	{
		Color outline{ 0, 0, 0, 255 };
		Color fill{ 255, 255, 255, 255 };
		double thickness = 1.0;  // pixels of the final glyph
	};

	// One character in a font's atlas.
	struct Glyph
	{
		int32 x = 0, y = 0;  // top-left corner in the atlas
		int32 w = 0, h = 0;
		int32 yOffset = 0;     // from the line's top to the glyph's top
		int32 bitmapSize = 0;  // 0 when the glyph has no pixels
		int32 advance = 0;
		int32 xOffset = 0;     // the left side bearing
	};

	struct TextOptions
	{
		double lineSpacing = 1.0;
		Color color{ 255, 255, 255, 255 };
	};

	// What the callback of drawWithCallback sees of each glyph, and may change.
	struct GlyphDrawInfo
	{
		Vec2 pos;     // the glyph's top-left corner on screen
		Vec2 origin;  // the text's position
		int32 textLength = 0;  // in UTF-16 units
		int32 index = 0;       // of the character's first unit
		Color color;
		int32 character = 0;   // the code point: a surrogate pair is one character
	};

	class ITovelFont
	{
	public:
		static ITovelFont* Create();

		virtual ~ITovelFont() = default;
		virtual bool init(WindowHandle window) = 0;
		virtual bool registerFontFromReader(IReader& reader) = 0;
		virtual bool registerFontFile(const String& path) = 0;
		// 0 on failure.
		virtual uint32 create(const String& name, int32 size, FontStyle style) = 0;
		virtual void release(uint32 id) = 0;
		virtual String getName(uint32 id) = 0;
		virtual int32 getSize(uint32 id) = 0;
		virtual FontStyle getStyle(uint32 id) = 0;
		virtual const TextMetrics& getMetrics(uint32 id) = 0;
		virtual FontOutline& getOutline(uint32 id) = 0;
		// True when the values were stored; false once the font's atlas exists (nothing changes then).
		virtual bool setOutline(uint32 id, const FontOutline& outline) = 0;
		virtual Rect paintToImage(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options) = 0;
		virtual Rect overwriteToImage(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options) = 0;
		virtual Rect region(uint32 id, const String& text, double lineSpacing) = 0;
		virtual RectF draw(uint32 id, const String& text, const Vec2& pos, const TextOptions& options) = 0;
		virtual void drawWithCallback(uint32 id, const String& text, const Vec2& pos, const TextOptions& options, const std::function<void(GlyphDrawInfo&)>& callback) = 0;
		virtual TextureRegion getGlyph(uint32 id, char16_t c) = 0;
		virtual int32 fitCount(uint32 id, const String& text, double width) = 0;
	};
}
