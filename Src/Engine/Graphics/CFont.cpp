/*
 * Makes fonts from a glyph source, keeps their records in a handle table and rasterises characters
 * on demand into one texture atlas per font. A draw or lookup goes through prepare, which measures
 * each character not yet in the glyph table, reserves a place, rasterises into a shared scratch
 * buffer and uploads the pixels. When the atlas is full it is grown, and when it cannot grow it is
 * started over. Plain glyphs store coverage and may be mirrored into the sprite renderer's shared
 * atlas; outline glyphs are drawn four times larger and averaged down to colours. init has to run
 * before fonts are created, since it makes the source and the null font.
 */
#include "CFont.hpp"
#include <algorithm>
#include <cmath>
#include <new>
#include "Font.hpp"
#include "GraphicsLinks.hpp"
#include "CSpriteD3D11T.hpp"
#include "CTextureD3D11.hpp"
#include "ITovelTexture.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/IReader.hpp"

namespace tvl
{
	namespace
	{
		constexpr const char16_t* EngineFonts[] = {
			u"engine/fonts/umeplus-p-gothic.ttf",
			u"engine/fonts/mplus/mplus-1p-thin.ttf",
			u"engine/fonts/mplus/mplus-1p-light.ttf",
			u"engine/fonts/mplus/mplus-1p-regular.ttf",
			u"engine/fonts/mplus/mplus-1p-medium.ttf",
			u"engine/fonts/mplus/mplus-1p-bold.ttf",
			u"engine/fonts/mplus/mplus-1p-heavy.ttf",
			u"engine/fonts/mplus/mplus-1p-black.ttf",
		};

		// These three list style numbers instead of testing bits, so a style outside 0 to 7 counts
		// as neither bold, italic nor bitmap. Within that range 5, for example, is bold and
		// bitmap, and 7 is all three.
		bool IsBold(FontStyle s) { const int32 v = int32(s); return v == 1 || v == 3 || v == 5 || v == 7; }
		bool IsItalic(FontStyle s) { const int32 v = int32(s); return v == 2 || v == 3 || v == 6 || v == 7; }
		bool IsBitmap(FontStyle s) { const int32 v = int32(s); return v >= 4 && v <= 7; }

		bool IsControl(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

		int32 InitialAtlasHeight(int32 size)
		{
			if (size <= 16) return 160;
			if (size <= 32) return 256;
			if (size <= 64) return 384;
			return 512;
		}

		// The atlas is 1024 wide and grows only in height; a glyph larger than that either way is measured but never
		// rasterised (a hostile font may claim thousands of pixels a glyph) and is kept without pixels.
		constexpr int32 LargestGlyphSide = 1024;

		// Null without an engine; growAtlas and the two placement methods treat that as a failure.
		ITovelTexture* Textures()
		{
			return TovelEngine::Exists() ? TovelEngine::GetTexture() : nullptr;
		}

		void LogFontOutOfMemory(const String& name, int32 size) noexcept
		{
			Log(LogLevel::Fail, u"CFont: Font \"", name, u"\" (", size, u") を作成できませんでした (", OutOfMemoryReason, u")");
		}
	}

	ITovelFont* ITovelFont::Create()
	{
		return new CFont();
	}

	void FontHandle::Release(uint32 id)
	{
		if (ITovelFont* fonts = TovelEngine::GetFont())
			fonts->release(id);
	}

	// Each sum covers 16 pixels of at most 255, so it ends between 0 and 4080. With w4 = 16, block
	// (1, 2) starts at row 8, column 4, which is byte (8 * 16 + 4) * 3 = 396.
	BlockSums SumBlock(const uint8* bgr, uint32 w4, int32 x, int32 y)
	{
		BlockSums sums;
		for (int32 dy = 0; dy < 4; ++dy)
			for (int32 dx = 0; dx < 4; ++dx)
			{
				const uint8* p = bgr + (std::size_t(y * 4 + dy) * w4 + std::size_t(x * 4 + dx)) * 3;
				sums.background += p[0];
				sums.outline += p[1];
				sums.fill += p[2];
			}
		return sums;
	}

	// Averages the block and picks one of two cases. A background average below 1 means the block
	// is fully covered, and fill and outline are mixed by their shares; otherwise the pixel takes
	// the outline colour, with an alpha that falls as more background shows through.
	Color OutlineAtlasPixel(uint32 fillSum, uint32 outlineSum, uint32 backgroundSum, const FontOutline& style)
	{
		const uint32 R = fillSum / 16, G = outlineSum / 16;
		if (backgroundSum < 16)
		{
			// Stays within a byte as long as R + G is at most 255. With R = 128, G = 127, a fill
			// of 200 and an outline of 100 this gives 38300 / 255 = 150.
			auto mix = [&](uint8 fill, uint8 outline) { return uint8((R * fill + G * outline) / 255); };
			const Color& f = style.fill;
			const Color& o = style.outline;
			return Color(mix(f.r, o.r), mix(f.g, o.g), mix(f.b, o.b), mix(f.a, o.a));
		}
		const Color& o = style.outline;
		// A background sum of 2040 averages 127, so an opaque outline colour gets alpha 128.
		return Color(o.r, o.g, o.b, uint8((255 - backgroundSum / 16) * o.a / 255));
	}

	CFont::CFont() = default;

	CFont::~CFont()
	{
		// The records go first because their faces came from the source, whose font files are
		// unregistered next.
		m_table.clear();
		if (m_source)
		{
			for (const String& path : m_registered)
			{
				try
				{
					m_source->removeFontFile(Unicode::ToUTF8(path));
				}
				catch (const std::exception&)
				{
					// Without memory for its path the file stays registered until the source goes.
				}
			}
		}
	}

	bool CFont::init(WindowHandle window)
	{
		m_window = window;
		// A source set before init is kept; the platform's own is made when there is none.
		if (!m_source)
			m_source = platform::CreateGlyphSource();

		if (!FileSystem::Exists(EngineFonts[0]))
			Log(LogLevel::Info, u"標準フォントを使用しません。");
		if (!FileSystem::Exists(u"engine/fonts/mplus"))
			Log(LogLevel::Info, u"M+ フォントを使用しません。");
		// Registered before the null font is made, so that the source already knows these files
		// when it looks for a face. A missing file is skipped and does not fail init.
		for (const char16_t* path : EngineFonts)
		{
			if (FileSystem::Exists(path))
				registerFontFile(path);
		}

		std::shared_ptr<FontData> null = makeFont(u"Meiryo", 24, FontStyle::Regular);
		if (!null->valid)
		{
			Log(LogLevel::Fail, u"CFont: Null Font の作成に失敗しました。");
			return false;
		}
		m_table.setNullData(null);
		return true;
	}

	// Paths are compared as they are written. A repeated path succeeds with a warning, and a path
	// is remembered only after the source took it, so a failed one can be tried again.
	bool CFont::registerFontFile(const String& path)
	{
		if (m_registered.contains(path))
		{
			Log(LogLevel::Warning, u"フォント \"", path, u"\" はすでにシステムに登録されています。");
			return true;
		}
		if (!m_source || !m_source->addFontFile(Unicode::ToUTF8(path)))
		{
			Log(LogLevel::Fail, u"システムに登録しようとしたフォント \"", path, u"\" が見つかりませんでした。");
			return false;
		}
		m_registered.insert(path);
		return true;
	}

	bool CFont::registerFontFromReader(IReader& reader)
	{
		bool ok = false;
		if (reader.isOpened() && m_source)
		{
			const int64 size = reader.size();
			// Font files are far below this; a larger reader is not read into memory.
			if (size > 0 && size <= (int64(1) << 30))
			{
				std::vector<uint8> bytes(static_cast<std::size_t>(size));
				// A short read counts as a failure, so a partly filled buffer does not reach the
				// source. The bytes are moved, not copied, into the call.
				ok = reader.read(bytes.data(), 0, size) == size && m_source->addFontMemory(std::move(bytes));
			}
		}
		if (!ok)
			Log(LogLevel::Fail, u"IReader からのフォントのシステム登録に失敗しました。");
		return ok;
	}

	// Returns a record even on failure, with valid left false, so callers test that flag and not
	// the pointer. The flag is set last, once the face, metrics and atlas sizes are in place.
	std::shared_ptr<FontData> CFont::makeFont(const String& name, int32 size, FontStyle style)
	{
		auto font = std::make_shared<FontData>();
		// At most 31 UTF-16 units are accepted, counted before the conversion to UTF-8.
		if (name.size() >= 32)
		{
			Log(LogLevel::Fail, u"フォントの名前が長すぎるため、Font の作成に失敗しました。");
			return font;
		}
		if (size < 1 || size > 128)
		{
			Log(LogLevel::Fail, u"Font のサイズは 1 以上 128 以下にしてください。");
			return font;
		}
		const bool outline = style == FontStyle::Outline;
		platform::FontRequest request;
		request.face = Unicode::ToUTF8(name);
		// Outline glyphs are rasterised at four times the size.
		request.height = (outline ? 8 : 2) * size;
		request.weight = IsBold(style) ? 700 : 0;
		request.italic = IsItalic(style);
		request.monochrome = IsBitmap(style);
		font->face = m_source ? m_source->createFace(request) : nullptr;
		if (!font->face)
			return font;
		if (const std::string standIn = font->face->standIn(); !standIn.empty() && m_standInsLogged.insert(name).second)
			Log(LogLevel::Warning, u"フォント \"", name, u"\" が見つからないため、\"", Unicode::FromUTF8(standIn), u"\" を代わりに使用します。");
		font->metrics = font->face->metrics();
		font->name = name;
		font->size = size;
		font->style = style;
		font->bitmap = IsBitmap(style);
		font->outline = outline;
		font->atlasWidth = 1024;
		font->atlasHeight = InitialAtlasHeight(size);
		font->atlasLimit = LargestAtlasHeight;
		font->valid = true;
		return font;
	}

	// Id 0 stands for failure: an empty name, a record that is not valid or a lack of memory.
	uint32 CFont::create(const String& name, int32 size, FontStyle style)
	{
		if (name.empty())
		{
			Log(LogLevel::Fail, u"CFont: 空のフォント名です。");
			return 0;
		}
		try
		{
			std::shared_ptr<FontData> font = makeFont(name, size, style);
			if (!font->valid)
			{
				Log(LogLevel::Fail, u"CFont: Font の作成に失敗しました。");
				return 0;
			}
			return m_table.add(font);
		}
		catch (const std::bad_alloc&)
		{
			LogFontOutOfMemory(name, size);
			return 0;
		}
	}

	void CFont::release(uint32 id)
	{
		m_table.release(id);
	}

	// These accessors dereference the table's answer untested, so the table must have a record to
	// give for the id. The references from getMetrics and getOutline point into that record and
	// end with it.
	String CFont::getName(uint32 id) { return m_table.get(id)->name; }
	int32 CFont::getSize(uint32 id) { return m_table.get(id)->size; }
	FontStyle CFont::getStyle(uint32 id) { return m_table.get(id)->style; }
	const TextMetrics& CFont::getMetrics(uint32 id) { return m_table.get(id)->metrics; }
	FontOutline& CFont::getOutline(uint32 id) { return m_table.get(id)->outlineStyle; }

	bool CFont::setOutline(uint32 id, const FontOutline& outline)
	{
		FontData& font = *m_table.get(id);
		// The glyphs already in the atlas keep their colours: once it exists, nothing changes.
		if (!font.atlas.isEmpty())
			return false;
		font.outlineStyle = outline;
		return true;
	}

	// ---- Atlas ----

	namespace
	{
		// Empty texels between neighbouring glyphs, so that filtering at a glyph's edge reads nothing of another.
		constexpr int32 GlyphGap = 3;

		// Null when there is no engine or the sprite renderer is of another type; glyphs then live
		// in their font's own atlas alone.
		CSpriteD3D11T* Sprite()
		{
			return TovelEngine::Exists() ? dynamic_cast<CSpriteD3D11T*>(TovelEngine::GetSprite()) : nullptr;
		}

		// Looks the copy up by the atlas's id, so it has to be called before the font's texture is
		// replaced.
		void ReleaseFromSprite(const Texture& atlas)
		{
			if (CSpriteD3D11T* sprite = atlas.isEmpty() ? nullptr : Sprite())
				sprite->releaseGlyphAtlas(atlas.id());
		}
	}

	// The body runs before the members are destroyed, so the atlas still has its id here.
	FontData::~FontData()
	{
		ReleaseFromSprite(atlas);
	}

	// With an atlas width of 1024 the widest glyph is 1023. The height is not compared with the
	// current atlas, since growing can make room for a tall glyph.
	bool CFont::holds(const FontData& font, int32 w, int32 h) const
	{
		// The atlas's last column stays empty (see reserve).
		return w <= std::min(font.atlasWidth - 1, LargestGlyphSide) && h <= LargestGlyphSide;
	}

	// One buffer serves all fonts, and the pointer holds only until the next call that enlarges
	// it. Half as much again is allocated to make resizes rare: a request for 1000 bytes leaves
	// room for 1500.
	uint8* CFont::scratch(uint32 size)
	{
		if (m_scratch.size() < size)
			m_scratch.resize(std::size_t(size) + size / 2);
		return m_scratch.data();
	}

	// The pen width in the enlarged picture, so a thickness of 1.5 gives 6. The clamp keeps the
	// conversion to int32 defined and the later sums with glyph boxes free of overflow; infinity
	// and NaN become 0.
	int32 CFont::outlinePen(const FontData& font) const
	{
		const double e = font.outlineStyle.thickness * 4;
		return std::isfinite(e) ? int32(std::clamp(e, -1e6, 1e6)) : 0;
	}

	TextureFormat CFont::atlasFormat(const FontData& font) const
	{
		return font.outline ? TextureFormat::R8G8B8A8_Unorm : TextureFormat::A8_Unorm;
	}

	// Also used to replace an atlas, so the old one's shared copy is given up while its id is
	// still known. On failure the atlas stays empty and the next prepare tries again.
	bool CFont::createAtlas(FontData& font)
	{
		ReleaseFromSprite(font.atlas);
		font.atlas = DynamicTexture(font.atlasWidth, font.atlasHeight, atlasFormat(font));
		if (font.atlas.isEmpty())
			return false;
		// Plain glyphs are also copied into the 2D renderer's shared atlas while it has rows for this one.
		if (CSpriteD3D11T* sprite = font.outline ? nullptr : Sprite())
			sprite->placeGlyphAtlas(font.atlas);
		return true;
	}

	bool CFont::reserve(FontData& font, int32 w, int32 h, Point& at)
	{
		// Rows are shelves as high as their tallest glyph, each starting below the one before, so that every place
		// holds its glyph's whole bitmap, ink above or below the cell included. The last column and row stay empty:
		// a wrapping sampler reads them beside the first ones.
		if (font.penX + w > font.atlasWidth - 1)
		{
			if (font.rowHeight > 0)
				font.penY += font.rowHeight + GlyphGap;
			font.penX = 0;
			font.rowHeight = 0;
		}
		// The row may already have been ended when this fails. The retry after growth carries on
		// from there, and the zero row height keeps it from skipping another row.
		if (font.penY + h > font.atlasHeight - 1)
			return false;
		at = Point{ font.penX, font.penY };
		font.penX += w + GlyphGap;
		font.rowHeight = std::max(font.rowHeight, h);
		return true;
	}

	// Doubles the height up to the limit: 160, 320 and so on to 10240, then 16384. The width stays
	// the same, so the texel positions in the glyph table remain valid.
	bool CFont::growAtlas(FontData& font)
	{
		const int32 height = std::min(font.atlasHeight * 2, font.atlasLimit);
		if (height <= font.atlasHeight)
			return false;
		ITovelTexture* textures = Textures();
		DynamicTexture grown(font.atlasWidth, height, atlasFormat(font));
		// What the atlas holds is copied, not rasterised again; the old texture stays for the quads of this frame
		// that were drawn from it.
		if (grown.isEmpty() || !textures || !textures->copyTexels(grown, Point{ 0, 0 }, font.atlas, Rect{ 0, 0, font.atlasWidth, font.atlasHeight }))
		{
			// Lowering the limit makes later calls return at once instead of asking again for a
			// texture that was refused.
			font.atlasLimit = font.atlasHeight;
			return false;
		}
		// The shared atlas's copy of the glyphs has no room for a taller atlas: its glyphs draw from their own.
		ReleaseFromSprite(font.atlas);
		font.atlas = std::move(grown);
		font.atlasHeight = height;
		return true;
	}

	// The glyph table and the pen are reset together with the texture, because the stored places
	// belong to the old one. Positions read from the table before this must not be used with the
	// new atlas.
	bool CFont::restartAtlas(FontData& font)
	{
		if (!font.limitLogged)
		{
			font.limitLogged = true;
			Log(LogLevel::Warning, u"Font \"", font.name, u"\" (", font.size, u") のアトラスはこれ以上大きくできないため (", font.atlasWidth, u" x ",
				font.atlasHeight, u")、描画に要るグリフだけを置き直して使います。");
		}
		// A new texture rather than the old one cleared: quads of this frame drawn from the old one keep their pixels.
		font.glyphs.clear();
		font.penX = font.penY = font.rowHeight = 0;
		return createAtlas(font);
	}

	// Repeats the placement until it is done or fails. Glyphs placed before the atlas filled up
	// are in the table, so a pass after growth skips them. The loop ends because the height has a
	// limit and a call restarts the atlas at most once.
	bool CFont::prepare(FontData& font, StringView text)
	{
		if (font.atlas.isEmpty() && !createAtlas(font))
			return false;
		bool restarted = false;
		for (;;)
		{
			const Placement result = font.outline ? prepareOutline(font, text) : preparePlain(font, text);
			if (result != Placement::Full)
				return result == Placement::Done;
			if (growAtlas(font))
				continue;
			// No taller atlas can be had: the atlas becomes a cache of what is drawn now. A text that needs more than
			// a whole atlas draws what it holds.
			if (restarted || !restartAtlas(font))
				return false;
			restarted = true;
		}
	}

	void CFont::copyToSpriteAtlas(const FontData& font, const Rect& region, const uint8* bits, uint32 pitch, uint32 format)
	{
		CSpriteD3D11T* sprite = Sprite();
		if (!sprite || !sprite->holdsGlyphAtlas(font.atlas.id()))
			return;
		// Repacked to one byte a pixel with rows of exactly region.w bytes, whatever the format or
		// row padding of the source bits.
		m_coverage.resize(std::size_t(std::max(0, region.w)) * std::size_t(std::max(0, region.h)));
		for (int32 y = 0; y < region.h; ++y)
			for (int32 x = 0; x < region.w; ++x)
				m_coverage[std::size_t(y) * region.w + x] = GlyphCoverage(bits + std::size_t(y) * pitch, x, format);
		sprite->copyGlyph(font.atlas, region, m_coverage.data(), uint32(std::max(0, region.w)));
	}

	// Asks the face twice for each new character: first with no buffer, to learn the byte count
	// and box, then for the pixels once a place is reserved.
	CFont::Placement CFont::preparePlain(FontData& font, StringView text)
	{
		ITovelTexture* textures = Textures();
		const platform::GlyphFormat format = font.bitmap ? platform::GlyphFormat::Bitmap : platform::GlyphFormat::Gray8;
		const int32 ascent = font.metrics.tmAscent;
		std::size_t units = 1;
		for (std::size_t i = 0; i < text.size(); i += units)
		{
			const char32_t c = CodePointAt(text, i, units);
			if (font.glyphs.contains(c))
				continue;
			platform::GlyphMetrics gm;
			const uint32 size = font.face->glyph(c, format, gm, 0, nullptr);
			// The cap keeps huge unsigned boxes positive as int32. A box that reaches it is then
			// turned down by holds.
			const int32 boxX = int32(std::min<uint32>(gm.blackBoxX, 1 << 20)), boxY = int32(std::min<uint32>(gm.blackBoxY, 1 << 20));
			if (IsControl(c) || size == 0 || size == platform::GlyphError || !holds(font, boxX, boxY))
			{
				// Stored with a bitmap size of 0, so a space or an oversized glyph still has its
				// advance and is not measured again.
				font.glyphs[c] = Glyph{ font.penX, font.penY, boxX, boxY, ascent - gm.originY, 0, gm.cellIncX, gm.originX };
				continue;
			}
			// The place first: a glyph is rasterised once, into an atlas that has room for it.
			Point at;
			if (!reserve(font, boxX, boxY, at))
				return Placement::Full;
			uint8* bits = scratch(size);
			// A size other than the measured one means the buffer does not hold what the box and
			// pitch describe.
			if (font.face->glyph(c, format, gm, size, bits) != size)
				return Placement::Failed;
			// Rows are padded to 4 bytes. A glyph 33 pixels wide takes 8 bytes a row at one bit a
			// pixel, and 36 at one byte a pixel.
			const uint32 pitch = font.bitmap ? (uint32(boxX) + 31) / 32 * 4 : (uint32(boxX) + 3) & ~3u;
			const Glyph glyph{ at.x, at.y, boxX, boxY, ascent - gm.originY, int32(size), gm.cellIncX, gm.originX };
			font.glyphs[c] = glyph;
			const Rect region{ glyph.x, glyph.y, glyph.w, glyph.h };
			if (!textures || !textures->mapFont(font.atlas, region, bits, pitch, uint32(format)))
				return Placement::Failed;
			copyToSpriteAtlas(font, region, bits, pitch, uint32(format));
		}
		return Placement::Done;
	}

	// Clears the shared picture first, since it still holds the previous glyph. The offsets take
	// off the glyph's own origin and add half the pen, leaving room for the outer half of the
	// stroke on each side; prepareOutline enlarges the box by the whole pen for this.
	bool CFont::renderOutline(FontData& font, char32_t c, const platform::GlyphMetrics& gm, uint32 w4, uint32 h4)
	{
		const int32 e = outlinePen(font);
		m_outlinePicture.assign(std::size_t(w4) * h4 * 3, 0);
		return font.face->drawOutlined(c, e, e / 2 - gm.originX, gm.originY + e / 2 - font.metrics.tmAscent, w4, h4, m_outlinePicture.data());
	}

	CFont::Placement CFont::prepareOutline(FontData& font, StringView text)
	{
		ITovelTexture* textures = Textures();
		const TextMetrics& tm = font.metrics;
		const int32 e = outlinePen(font);
		std::size_t units = 1;
		for (std::size_t i = 0; i < text.size(); i += units)
		{
			const char32_t c = CodePointAt(text, i, units);
			if (font.glyphs.contains(c))
				continue;
			platform::GlyphMetrics gm;
			const uint32 size = font.face->glyph(c, platform::GlyphFormat::Gray8, gm, 0, nullptr);
			const int32 boxX = int32(std::min<uint32>(gm.blackBoxX, 1 << 20)), boxY = int32(std::min<uint32>(gm.blackBoxY, 1 << 20));
			// Rounded up to whole 4 x 4 blocks: a box of 50 with a pen of 6 gives 56, so 14 atlas
			// pixels. A negative pen can take away more than the box, hence the lower bound of 0.
			const int32 w4 = std::max(0, (boxX + e + 3) & ~3), h4 = std::max(0, (boxY + e + 3) & ~3);
			const int32 w = w4 / 4, h = h4 / 4;
			if (IsControl(c) || size == 0 || size == platform::GlyphError || !holds(font, w, h))
			{
				// Each measure is divided by itself and so cut to whole pixels on its own; the
				// rasterised case below does the same, which keeps both kinds of glyph on one
				// baseline.
				font.glyphs[c] = Glyph{ font.penX, font.penY, boxX / 4, boxY / 4, tm.tmAscent / 4 - gm.originY / 4, 0, gm.cellIncX / 4, gm.originX / 4 };
				continue;
			}
			Point at;
			if (!reserve(font, w, h, at))
				return Placement::Full;
			if (!renderOutline(font, c, gm, uint32(w4), uint32(h4)))
				return Placement::Failed;

			// At least 1 x 1, because w or h can be 0 after a negative pen.
			Image picture(uint32(std::max(1, w)), uint32(std::max(1, h)));
			if (picture.isEmpty())
				return Placement::Failed;
			for (int32 y = 0; y < h; ++y)
			{
				for (int32 x = 0; x < w; ++x)
				{
					const BlockSums sums = SumBlock(m_outlinePicture.data(), uint32(w4), x, y);
					picture[std::size_t(y)][x] = OutlineAtlasPixel(sums.fill, sums.outline, sums.background, font.outlineStyle);
				}
			}
			const Glyph glyph{ at.x, at.y, w, h, tm.tmAscent / 4 - gm.originY / 4, int32(size), gm.cellIncX / 4, gm.originX / 4 };
			font.glyphs[c] = glyph;
			if (!textures || !textures->mapOutlineFont(font.atlas, Rect{ glyph.x, glyph.y, glyph.w, glyph.h }, picture))
				return Placement::Failed;
		}
		return Placement::Done;
	}

	// Takes a single UTF-16 unit, so a character that needs a surrogate pair cannot be asked for.
	// The result of prepare is not tested; the lookup afterwards tells whether the glyph is there.
	TextureRegion CFont::getGlyph(uint32 id, char16_t c)
	{
		FontData& font = *m_table.get(id);
		const char16_t text[1] = { c };
		prepare(font, StringView(text, 1));
		const auto it = font.glyphs.find(c);
		if (IsControl(c) || it == font.glyphs.end())
			return font.atlas(0, 0, 0, 0);
		const Glyph& g = it->second;
		// A glyph without pixels, such as a space, yields a region as wide as its advance and 0
		// high, so callers can still step over it.
		return g.bitmapSize > 0 ? font.atlas(g.x, g.y, g.w, g.h) : font.atlas(g.x, g.y, g.advance, 0);
	}

	// ---- Font ----

	Font::Font(int32 size, const String& name, FontStyle style)
	{
		// Without an engine or font module the object stays an empty handle and nothing is logged.
		ITovelFont* fonts = TovelEngine::Exists() ? TovelEngine::GetFont() : nullptr;
		if (!fonts)
			return;
		if (!adopt(fonts->create(name, size, style)))
			LogFontOutOfMemory(name, size);
		graphics::ReportAssetCreated();
	}

	int32 Font::height() const
	{
		ITovelFont* fonts = TovelEngine::Exists() ? TovelEngine::GetFont() : nullptr;
		// Gives 0 when no font module can be reached, so layouts built on it collapse instead of
		// failing.
		return fonts ? fonts->getMetrics(id()).tmHeight : 0;
	}
}
