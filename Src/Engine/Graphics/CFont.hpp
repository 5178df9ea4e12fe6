#pragma once
#include <memory>
#include <set>
#include <unordered_map>
#include "../Core/HandleManager.hpp"
#include "ITovelFont.hpp"
#include "../Foundation/ByteArray.hpp"
#include "../Image/Image.hpp"

namespace tvl
{
	// The character at text[i] and the units it takes: a surrogate pair is one code point, a lone surrogate
	// stands for itself (the face has no glyph for it).
	inline char32_t CodePointAt(StringView text, std::size_t i, std::size_t& units)
	{
		const char16_t c = text[i];
		if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
		{
			units = 2;
			return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
		}
		units = 1;
		return c;
	}

	// One font of the handle table.
	struct FontData
	{
		FontData() = default;
		FontData(const FontData&) = delete;
		FontData& operator=(const FontData&) = delete;
		// What the 2D renderer holds of the atlas goes with the font.
		~FontData();

		std::unique_ptr<platform::GlyphFace> face;
		TextMetrics metrics;
		String name;
		int32 size = 0;
		FontStyle style = FontStyle::Regular;
		bool valid = false, bitmap = false, outline = false;
		FontOutline outlineStyle;
		std::unordered_map<char32_t, Glyph> glyphs;
		DynamicTexture atlas;
		int32 atlasWidth = 1024, atlasHeight = 0;
		// The tallest atlas this font may have: the largest texture, or the height at which a taller one was refused.
		int32 atlasLimit = 0;
		// The next free place: x in the current row, the row's top and the height of its tallest glyph so far.
		int32 penX = 0, penY = 0, rowHeight = 0;
		bool limitLogged = false;
	};

	// Blue, green and red sums of the 4 x 4 block of output pixel (x, y) in a picture w4 pixels wide.
	struct BlockSums
	{
		uint32 background = 0, outline = 0, fill = 0;
	};
	BlockSums SumBlock(const uint8* bgr, uint32 w4, int32 x, int32 y);

	// The colour of one atlas pixel of an Outline glyph from the sums of its 4 x 4 block (fill, outline, background).
	Color OutlineAtlasPixel(uint32 fillSum, uint32 outlineSum, uint32 backgroundSum, const FontOutline& style);

	class CFont final : public ITovelFont
	{
	public:
		// The largest texture side devices take: no atlas grows past it.
		static constexpr int32 LargestAtlasHeight = 16384;

		CFont();
		~CFont() override;

		bool init(WindowHandle window) override;
		bool registerFontFromReader(IReader& reader) override;
		bool registerFontFile(const String& path) override;
		uint32 create(const String& name, int32 size, FontStyle style) override;
		void release(uint32 id) override;
		String getName(uint32 id) override;
		int32 getSize(uint32 id) override;
		FontStyle getStyle(uint32 id) override;
		const TextMetrics& getMetrics(uint32 id) override;
		FontOutline& getOutline(uint32 id) override;
		bool setOutline(uint32 id, const FontOutline& outline) override;
		Rect paintToImage(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options) override;
		Rect overwriteToImage(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options) override;
		Rect region(uint32 id, const String& text, double lineSpacing) override;
		RectF draw(uint32 id, const String& text, const Vec2& pos, const TextOptions& options) override;
		void drawWithCallback(uint32 id, const String& text, const Vec2& pos, const TextOptions& options, const std::function<void(GlyphDrawInfo&)>& callback) override;
		TextureRegion getGlyph(uint32 id, char16_t c) override;
		int32 fitCount(uint32 id, const String& text, double width) override;

		// Where typefaces and glyphs come from; by default FreeType. Tests put a source of their own here before init.
		void setGlyphSource(std::unique_ptr<platform::GlyphSource> source) { m_source = std::move(source); }
		std::shared_ptr<FontData> record(uint32 id) const { return m_table.get(id); }
		std::size_t count() const { return m_table.size(); }

	private:
		std::shared_ptr<FontData> makeFont(const String& name, int32 size, FontStyle style);
		// Puts the text's glyphs into the atlas, growing it when full, and starting it over when it cannot grow;
		// false when not every glyph could be placed (the text then draws those that were).
		bool prepare(FontData& font, StringView text);
		enum class Placement { Done, Full, Failed };
		Placement preparePlain(FontData& font, StringView text);
		Placement prepareOutline(FontData& font, StringView text);
		// The place of a w x h glyph; false, leaving the atlas as it is, when the atlas has no room for it.
		bool reserve(FontData& font, int32 w, int32 h, Point& at);
		TextureFormat atlasFormat(const FontData& font) const;
		bool createAtlas(FontData& font);
		// A taller atlas holding what the old one held; false when none can be had.
		bool growAtlas(FontData& font);
		// An empty atlas of the same size with an empty glyph table; logs once per font that the limit was met.
		bool restartAtlas(FontData& font);
		// A plain glyph's coverage, as the atlas received it, also into the 2D renderer's shared atlas.
		void copyToSpriteAtlas(const FontData& font, const Rect& region, const uint8* bits, uint32 pitch, uint32 format);
		uint8* scratch(uint32 size);
		// The glyph as the atlas holds it, or measured without being added.
		Glyph glyphOf(FontData& font, char32_t c);
		Glyph measure(FontData& font, char32_t c);
		// Whether a glyph of w x h atlas pixels may be rasterised at all.
		bool holds(const FontData& font, int32 w, int32 h) const;
		int32 lineHeight(const FontData& font, double spacing) const;
		double tabWidth(FontData& font);
		int32 outlinePen(const FontData& font) const;
		// The glyph of an Outline font drawn four times larger into the scratch picture; false without pixels.
		bool renderOutline(FontData& font, char32_t c, const platform::GlyphMetrics& gm, uint32 w4, uint32 h4);
		template <class Blend>
		Rect paint(uint32 id, Image& image, const String& text, const Point& pos, const TextOptions& options, Blend blend);
		template <class Emit>
		RectF drawGlyphs(uint32 id, const String& text, const Vec2& pos, const TextOptions& options, Emit emit);

		WindowHandle m_window = nullptr;
		std::unique_ptr<platform::GlyphSource> m_source;
		std::set<String> m_registered;
		// Face names whose stand-in was logged, so each is told once.
		std::set<String> m_standInsLogged;
		HandleManager<FontData> m_table{ u"Font" };
		ByteArray m_scratch;
		std::vector<uint8> m_coverage;
		std::vector<uint8> m_outlinePicture;
	};
}
