/*
 * Registers fonts from files or memory, picks a face for a request and renders its glyphs with
 * FreeType. A request is looked up first among the registered faces by folded name, then by
 * closeness of weight and slant; when none fits or opens, fontconfig chooses an installed font.
 * The chosen face is sized once to the asked cell height and then serves metrics, bitmaps and
 * outlined pictures from a single glyph slot, which remembers the last character loaded. Faces
 * share ownership of the FreeType library and of any font bytes, so they can outlive the source
 * that made them.
 */
#include "GlyphSource.hpp"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_STROKER_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include "../File/Path.hpp"

namespace tvl::platform
{
	namespace
	{
		// The engine's face names and the Debian faces that stand in for them.
		struct Alias
		{
			const char* name;  // folded
			const char* family;
			int32 weight;
		};
		constexpr Alias Aliases[] = {
			{ "m+ 1p thin", "M PLUS 1", 100 },
			{ "m+ 1p light", "M PLUS 1", 300 },
			{ "m+ 1p regular", "M PLUS 1", 400 },
			{ "m+ 1p medium", "M PLUS 1", 500 },
			{ "m+ 1p bold", "M PLUS 1", 700 },
			{ "m+ 1p heavy", "M PLUS 1", 800 },
			{ "m+ 1p black", "M PLUS 1", 900 },
			{ "meiryo", "UmePlus P Gothic", 400 },
			{ "\xE3\x83\xA1\xE3\x82\xA4\xE3\x83\xAA\xE3\x82\xAA", "UmePlus P Gothic", 400 },  // メイリオ
		};

		// Face names match without regard to the case of ASCII letters.
		std::string Folded(std::string s)
		{
			// Bytes of multi-byte UTF-8 characters are all 0x80 or above, so they pass through
			// unchanged.
			for (char& c : s)
			{
				if (c >= 'A' && c <= 'Z')
					c = char(c - 'A' + 'a');
			}
			return s;
		}

		// Encodes one code point: U+30E1 takes the three-byte branch and becomes E3 83 A1. A lone
		// surrogate is not rejected but gets three bytes as well.
		void AppendUTF8(std::string& out, uint32 cp)
		{
			if (cp < 0x80)
				out += char(cp);
			else if (cp < 0x800)
			{
				out += char(0xC0 | (cp >> 6));
				out += char(0x80 | (cp & 0x3F));
			}
			else if (cp < 0x10000)
			{
				out += char(0xE0 | (cp >> 12));
				out += char(0x80 | ((cp >> 6) & 0x3F));
				out += char(0x80 | (cp & 0x3F));
			}
			else
			{
				out += char(0xF0 | (cp >> 18));
				out += char(0x80 | ((cp >> 12) & 0x3F));
				out += char(0x80 | ((cp >> 6) & 0x3F));
				out += char(0x80 | (cp & 0x3F));
			}
		}

		// A name-table string: UTF-16 big-endian for the Unicode and Windows platforms, ASCII for Mac Roman.
		std::string DecodeName(const FT_SfntName& name)
		{
			std::string out;
			if (name.platform_id == TT_PLATFORM_APPLE_UNICODE || name.platform_id == TT_PLATFORM_MICROSOFT)
			{
				// The bound i + 1 drops an odd last byte instead of reading past the string.
				for (FT_UInt i = 0; i + 1 < name.string_len; i += 2)
				{
					uint32 unit = (uint32(name.string[i]) << 8) | name.string[i + 1];
					if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < name.string_len)
					{
						const uint32 low = (uint32(name.string[i + 2]) << 8) | name.string[i + 3];
						if (low >= 0xDC00 && low < 0xE000)
						{
							// D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The extra
							// step of 2 skips the low half, which the loop would otherwise append
							// as a character of its own.
							unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
							i += 2;
						}
					}
					AppendUTF8(out, unit);
				}
			}
			else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN)
			{
				for (FT_UInt i = 0; i < name.string_len; ++i)
				{
					// Bytes from 0x80 up would need the Mac Roman table, so they are left out of
					// the name.
					if (name.string[i] < 0x80)
						out += char(name.string[i]);
				}
			}
			return out;
		}

		// Held by shared_ptr in the source and in each face, because FT_Done_FreeType also
		// destroys the faces still open. When FreeType fails to start the pointer stays null,
		// which createFace and addFaces test before using it.
		struct Library
		{
			FT_Library library = nullptr;
			Library() { FT_Init_FreeType(&library); }
			~Library()
			{
				if (library)
					FT_Done_FreeType(library);
			}
		};

		// Where a registered face is and what it is called.
		struct FaceEntry
		{
			std::string path;  // the registered path as given; empty for memory fonts
			std::string file;  // what FreeType opens
			// FreeType reads from these bytes for as long as the face is open and makes no copy,
			// so whoever holds the face must hold them too.
			std::shared_ptr<const std::vector<uint8>> memory;
			FT_Long index = 0;
			std::vector<std::string> families;  // folded
			int32 weight = 400;
			bool italic = false;
		};

		// The caller owns the returned face and must pass it to FT_Done_Face; null means that it
		// did not open. A negative index opens a face good only for reading num_faces.
		FT_Face OpenFace(FT_Library library, const FaceEntry& entry)
		{
			FT_Face face = nullptr;
			const FT_Error error = entry.memory
				? FT_New_Memory_Face(library, entry.memory->data(), FT_Long(entry.memory->size()), entry.index, &face)
				: FT_New_Face(library, entry.file.c_str(), entry.index, &face);
			return error ? nullptr : face;
		}

		// Fonts without an OS/2 table only tell bold from not bold, which becomes 700 or 400.
		int32 WeightOf(FT_Face face)
		{
			if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)))
				return os2->usWeightClass;
			return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
		}

		// Takes over the FT_Face from construction on. setCellHeight must succeed before any glyph
		// is asked for, since it sets the pixel size and the ascent that drawOutlined places the
		// baseline with.
		class FreeTypeFace final : public GlyphFace
		{
		public:
			FreeTypeFace(std::shared_ptr<Library> library, std::shared_ptr<const std::vector<uint8>> memory, FT_Face face, bool bold, bool italic,
				std::string standIn)
				: m_library(std::move(library)), m_memory(std::move(memory)), m_face(face), m_bold(bold), m_italic(italic), m_standIn(std::move(standIn))
			{
			}

			std::string standIn() const override { return m_standIn; }

			~FreeTypeFace() override
			{
				if (m_stroker)
					FT_Stroker_Done(m_stroker);
				// Runs before the members are destroyed, so the library and the font bytes are
				// still there while the face closes.
				FT_Done_Face(m_face);
			}

			// The classic cell height is the Windows ascent plus descent of the OS/2 table.
			bool setCellHeight(int32 height)
			{
				if (!FT_IS_SCALABLE(m_face) || height <= 0)
					return false;
				const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
				double ascent = os2 ? os2->usWinAscent : m_face->ascender;
				double descent = os2 ? os2->usWinDescent : -m_face->descender;
				// An OS/2 table may leave both Windows values at zero; the face's general ascender
				// and descender then take over.
				if (ascent + descent <= 0)
				{
					ascent = m_face->ascender;
					descent = -m_face->descender;
				}
				if (ascent + descent <= 0)
					return false;
				const double upem = m_face->units_per_EM;
				// Solves for the em size that makes ascent plus descent fill the cell. With 1000
				// units per em, ascent 880, descent 320 and height 24 this is 24 * 1000 / 1200 =
				// 20 pixels; tmAscent rounds 17.6 to 18, tmDescent 6.4 to 6, and the internal
				// leading is 24 - 20 = 4. At least 1 pixel is asked for. As ascent and descent
				// round separately, tmHeight can differ slightly from the request.
				const FT_UInt ppem = FT_UInt(std::max(1L, std::lround(height * upem / (ascent + descent))));
				if (FT_Set_Pixel_Sizes(m_face, 0, ppem))
					return false;
				m_metrics.tmAscent = int32(std::lround(ascent * ppem / upem));
				m_metrics.tmDescent = int32(std::lround(descent * ppem / upem));
				m_metrics.tmHeight = m_metrics.tmAscent + m_metrics.tmDescent;
				m_metrics.tmInternalLeading = std::max(0, m_metrics.tmHeight - int32(ppem));
				const double lineGap = os2 ? os2->sTypoLineGap : 0;
				m_metrics.tmExternalLeading = std::max(0, int32(std::lround(lineGap * ppem / upem)));
				m_metrics.tmAveCharWidth = os2 ? int32(std::lround(os2->xAvgCharWidth * ppem / upem)) : int32(ppem / 2);
				m_metrics.tmMaxCharWidth = int32(std::lround(m_face->max_advance_width * ppem / upem));
				// A made-up bold reports 700, not the weight of the lighter face it is drawn from.
				m_metrics.tmWeight = m_bold ? 700 : WeightOf(m_face);
				m_metrics.tmItalic = (m_italic || (m_face->style_flags & FT_STYLE_FLAG_ITALIC)) ? 1 : 0;
				return true;
			}

			const TextMetrics& metrics() const override { return m_metrics; }

			// Meant to be called twice: without a buffer, or with one too small, it fills gm and
			// returns the size needed; with a large enough buffer it also draws. The second call
			// finds the glyph still loaded.
			uint32 glyph(char32_t c, GlyphFormat format, GlyphMetrics& gm, uint32 bufferSize, uint8* buffer) override
			{
				const bool mono = format == GlyphFormat::Bitmap;
				if (!load(c, mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL))
					return GlyphError;
				FT_GlyphSlot slot = m_face->glyph;
				FT_Outline& outline = slot->outline;
				// The box comes from the outline alone, so measuring never rasterises: a hostile glyph thousands
				// of pixels across costs nothing until someone asks for its pixels.
				FT_BBox box;
				FT_Outline_Get_CBox(&outline, &box);
				// Outline coordinates are in 1/64 pixel. The box grows outwards to whole pixels:
				// xMin -10 goes down to -64 and xMax 70 up to 128, so the bitmap is 192 / 64 = 3
				// pixels wide and originX is -1. Masking rounds negative values down too, where a
				// division would round towards zero.
				const FT_Pos left = box.xMin & ~FT_Pos(63), bottom = box.yMin & ~FT_Pos(63);
				const FT_Pos right = (box.xMax + 63) & ~FT_Pos(63), top = (box.yMax + 63) & ~FT_Pos(63);
				const uint64_t width = uint64_t(right - left) >> 6, rows = uint64_t(top - bottom) >> 6;
				gm.originX = int32(left >> 6);
				gm.originY = int32(top >> 6);
				// Adding 32, half a pixel, rounds the advance to the nearest whole pixel.
				gm.cellIncX = int32((slot->advance.x + 32) >> 6);
				gm.cellIncY = 0;
				// With both sides at most 2^24 the 64-bit product of pitch and rows below cannot
				// overflow.
				if (width > (1u << 24) || rows > (1u << 24))
					return GlyphError;
				gm.blackBoxX = uint32(width);
				gm.blackBoxY = uint32(rows);
				if (width == 0 || rows == 0)
					return 0;

				// Rows are padded to 4 bytes: a one-bit row of 33 pixels takes 8 bytes, a grey row
				// of 5 pixels also 8.
				const uint64_t pitch = mono ? (width + 31) / 32 * 4 : (width + 3) & ~uint64_t(3);
				// A size that does not fit, or that equals GlyphError itself, could not be told
				// from a failure by the caller.
				if (pitch * rows >= GlyphError)
					return GlyphError;
				const uint32 size = uint32(pitch * rows);
				if (!buffer || bufferSize < size)
					return size;

				// Rendered once, straight into the caller's rows.
				std::memset(buffer, 0, size);
				FT_Bitmap target{};
				target.rows = uint32(rows);
				target.width = uint32(width);
				target.pitch = int(pitch);
				target.buffer = buffer;
				target.num_grays = mono ? 2 : 256;
				target.pixel_mode = mono ? FT_PIXEL_MODE_MONO : FT_PIXEL_MODE_GRAY;
				// Moves the box's lower left corner to the bitmap's origin. The shift is undone
				// right after, even when rendering failed, because load may hand out the same
				// outline again for the next call.
				FT_Outline_Translate(&outline, -left, -bottom);
				const FT_Error error = FT_Outline_Get_Bitmap(m_library->library, &outline, &target);
				FT_Outline_Translate(&outline, left, bottom);
				if (error)
					return GlyphError;
				if (!mono)
				{
					const uint32 levels = format == GlyphFormat::Gray4 ? 16 : 64;
					for (uint64_t y = 0; y < rows; ++y)
					{
						uint8* row = buffer + y * pitch;
						// Scales 0..255 to 0..levels with rounding: for 64 levels, 255 becomes 64,
						// 128 becomes 32 and 0 stays 0.
						for (uint64_t x = 0; x < width; ++x)
							row[x] = uint8((row[x] * levels + 127) / 255);
					}
				}
				return size;
			}

			bool drawOutlined(char32_t c, int32 penWidth, int32 x, int32 y, uint32 width, uint32 height, uint8* bgr) override
			{
				if (!bgr || width == 0 || height == 0 || !load(c, FT_LOAD_TARGET_NORMAL))
					return false;
				// The outline is moved in place below: the next request loads the glyph again.
				m_loaded = false;
				// With a height of 40, y of 4 and tmAscent of 18 the baseline ends up 18 pixels
				// above the bottom edge, which is 22 rows below the top.
				FT_Outline& outline = m_face->glyph->outline;
				// FreeType's bitmaps count rows from the bottom: the baseline lies tmAscent below the cell's top.
				FT_Outline_Translate(&outline, FT_Pos(x) * 64, (FT_Pos(height) - y - m_metrics.tmAscent) * 64);
				// Overlapping contours of variable-font instances would punch holes under the even-odd rule.
				outline.flags &= ~FT_OUTLINE_EVEN_ODD_FILL;

				// The two bit planes are members so that their memory is reused from one character
				// to the next.
				std::vector<uint8>& fill = m_fill;
				std::vector<uint8>& stroke = m_stroke;
				const uint32 pitch = (width + 7) / 8;
				if (!renderMono(outline, width, height, pitch, fill))
					return false;

				if (!m_stroker && FT_Stroker_New(m_library->library, &m_stroker))
					return false;
				// The stroker takes a radius in 1/64 pixel, so half a pixel of radius, 32, stands
				// for each pixel of pen width: a pen of 3 gives 96, or 1.5 pixels on either side
				// of the outline.
				FT_Stroker_Set(m_stroker, FT_Fixed(std::max(1, penWidth)) * 32, FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
				FT_Glyph glyph = nullptr;
				if (FT_Get_Glyph(m_face->glyph, &glyph))
					return false;
				// The last argument lets the stroker release the glyph it replaces. After a
				// failure glyph still holds the unstroked one, so the single FT_Done_Glyph below
				// covers both outcomes.
				bool ok = FT_Glyph_Stroke(&glyph, m_stroker, 1) == 0 && glyph->format == FT_GLYPH_FORMAT_OUTLINE;
				if (ok)
					ok = renderMono(reinterpret_cast<FT_OutlineGlyph>(glyph)->outline, width, height, pitch, stroke);
				FT_Done_Glyph(glyph);
				if (!ok)
					return false;

				for (uint32 row = 0; row < height; ++row)
				{
					for (uint32 col = 0; col < width; ++col)
					{
						// One bit per pixel, leftmost in the highest bit: column 10 is in byte 1
						// under mask 0x20.
						const std::size_t bit = std::size_t(row) * pitch + col / 8;
						const uint8 mask = uint8(0x80 >> (col % 8));
						uint8* p = bgr + (std::size_t(row) * width + col) * 3;
						// The stroke wins where both planes are set, so the inner half of the pen
						// covers the fill.
						const bool stroked = stroke[bit] & mask, filled = fill[bit] & mask;
						p[0] = (!stroked && !filled) ? 255 : 0;
						p[1] = stroked ? 255 : 0;
						p[2] = (!stroked && filled) ? 255 : 0;
					}
				}
				return true;
			}

		private:
			// The slot keeps the last glyph, so measuring and then fetching the pixels loads it once.
			bool load(char32_t c, FT_Int32 target)
			{
				// The target is part of the key because hinting for one-bit and for grey output
				// gives different outlines. Returning here also keeps the made-up styles from
				// being applied twice to the same slot.
				if (m_loaded && m_loadedChar == c && m_loadedTarget == target)
					return true;
				// Cleared before loading, so that a failed load cannot leave the old key pointing
				// at a slot already overwritten.
				m_loaded = false;
				// A character the face lacks has index 0, the missing glyph, and is drawn as that.
				// Embedded bitmaps are refused because everything above works on outlines.
				if (FT_Load_Glyph(m_face, FT_Get_Char_Index(m_face, c), FT_LOAD_NO_BITMAP | target))
					return false;
				// Styles the face lacks are made up, as the classic font mapper does.
				if (m_bold)
					FT_GlyphSlot_Embolden(m_face->glyph);
				if (m_italic)
					FT_GlyphSlot_Oblique(m_face->glyph);
				m_loaded = m_face->glyph->format == FT_GLYPH_FORMAT_OUTLINE;
				m_loadedChar = c;
				m_loadedTarget = target;
				return m_loaded;
			}

			bool renderMono(const FT_Outline& outline, uint32 width, uint32 height, uint32 pitch, std::vector<uint8>& bits)
			{
				bits.assign(std::size_t(pitch) * height, 0);
				// Rows run top-down in memory; the outline's y = 0 is the bitmap's bottom edge.
				FT_Bitmap target{};
				target.rows = height;
				target.width = width;
				target.pitch = int(pitch);
				target.buffer = bits.data();
				target.num_grays = 2;
				target.pixel_mode = FT_PIXEL_MODE_MONO;
				// A shallow copy that shares the points; it is there because FreeType takes a
				// non-const outline.
				FT_Outline copy = outline;
				return FT_Outline_Get_Bitmap(m_library->library, &copy, &target) == 0;
			}

			// This and m_memory are held only to keep alive what m_face depends on.
			std::shared_ptr<Library> m_library;
			std::shared_ptr<const std::vector<uint8>> m_memory;
			FT_Face m_face;
			bool m_bold, m_italic;
			std::string m_standIn;
			TextMetrics m_metrics;
			FT_Stroker m_stroker = nullptr;
			std::vector<uint8> m_fill, m_stroke;
			// Whether the slot holds an unmoved outline for m_loadedChar and m_loadedTarget.
			bool m_loaded = false;
			char32_t m_loadedChar = 0;
			FT_Int32 m_loadedTarget = 0;
		};

		class FreeTypeGlyphSource final : public GlyphSource
		{
		public:
			FreeTypeGlyphSource() : m_library(std::make_shared<Library>()) {}

			bool addFontFile(const std::string& path) override
			{
				FaceEntry entry;
				// The spelling as given is kept beside the resolved one, because removeFontFile
				// compares with what the caller passed.
				entry.path = path;
				entry.file = ResolvePath(path);
				return addFaces(entry);
			}

			void removeFontFile(const std::string& path) override
			{
				// Drops every face of a collection, and repeated registrations of the path, at
				// once. Faces already made keep working, as each has opened its own FT_Face.
				std::erase_if(m_faces, [&](const FaceEntry& e) { return !e.memory && e.path == path; });
			}

			bool addFontMemory(std::vector<uint8> bytes) override
			{
				FaceEntry entry;
				// One block of bytes is shared by all entries of the font and by the faces made
				// from them.
				entry.memory = std::make_shared<const std::vector<uint8>>(std::move(bytes));
				return addFaces(entry);
			}

			std::unique_ptr<GlyphFace> createFace(const FontRequest& request) override
			{
				if (!m_library->library || request.height <= 0)
					return nullptr;
				std::string family = Folded(request.face);
				int32 weight = request.weight > 0 ? request.weight : 400;
				// An alias names one face: a bold request on it is made up, not another weight of the family.
				for (const Alias& alias : Aliases)
				{
					if (family == alias.name)
					{
						family = Folded(alias.family);
						weight = alias.weight;
					}
				}

				const FaceEntry* best = nullptr;
				for (const FaceEntry& e : m_faces)
				{
					if (std::find(e.families.begin(), e.families.end(), family) == e.families.end())
						continue;
					// The distance in weight, with 1000 added for the wrong slant. For an upright
					// 400, a face of 300 scores 100, one of 700 scores 300 and an italic 400
					// scores 1000, so the 300 is taken. On a tie the face registered first stays.
					auto score = [&](const FaceEntry& f) { return std::abs(f.weight - weight) + (f.italic != request.italic ? 1000 : 0); };
					if (!best || score(e) < score(*best))
						best = &e;
				}
				// Taken from the request and not from the alias's weight: a request for "m+ 1p
				// thin" at 700 looks for weight 100 and then has that face emboldened.
				const bool wantBold = request.weight >= 600;
				if (best)
				{
					FT_Face face = OpenFace(m_library->library, *best);
					// A registered file may have gone since; the request then falls through to the
					// installed fonts.
					if (face)
					{
						const bool bold = wantBold && best->weight < 600;
						return finish(face, best->memory, bold, request.italic && !best->italic, request.height);
					}
				}
				return systemFace(request, family, weight);
			}

		private:
			// Every face of a file or of memory; false when it holds none.
			bool addFaces(FaceEntry entry)
			{
				if (!m_library->library)
					return false;
				// Index -1 only asks how many faces the file holds; each one is then opened by its
				// own index to read its names and style.
				entry.index = -1;
				FT_Face probe = OpenFace(m_library->library, entry);
				if (!probe)
					return false;
				const FT_Long count = probe->num_faces;
				FT_Done_Face(probe);
				bool any = false;
				for (FT_Long i = 0; i < count; ++i)
				{
					entry.index = i;
					FT_Face face = OpenFace(m_library->library, entry);
					// A face that does not open is skipped without giving up the rest of the
					// collection.
					if (!face)
						continue;
					FaceEntry e = entry;
					e.families.clear();
					if (face->family_name)
						e.families.push_back(Folded(face->family_name));
					// The name table adds localised family names and full names, so a font can be
					// asked for by any of them and not only by FreeType's single family name.
					const FT_UInt names = FT_Get_Sfnt_Name_Count(face);
					for (FT_UInt n = 0; n < names; ++n)
					{
						FT_SfntName name;
						if (FT_Get_Sfnt_Name(face, n, &name) || (name.name_id != TT_NAME_ID_FONT_FAMILY && name.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY &&
								name.name_id != TT_NAME_ID_FULL_NAME))
							continue;
						const std::string decoded = Folded(DecodeName(name));
						if (!decoded.empty() && std::find(e.families.begin(), e.families.end(), decoded) == e.families.end())
							e.families.push_back(decoded);
					}
					e.weight = WeightOf(face);
					e.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
					FT_Done_Face(face);
					m_faces.push_back(std::move(e));
					any = true;
				}
				return any;
			}

			std::unique_ptr<GlyphFace> finish(FT_Face face, std::shared_ptr<const std::vector<uint8>> memory, bool bold, bool italic, int32 height,
				std::string standIn = {})
			{
				// The new object owns the face from here, so returning null below also closes it.
				auto made = std::make_unique<FreeTypeFace>(m_library, std::move(memory), face, bold, italic, std::move(standIn));
				if (!made->setCellHeight(height))
					return nullptr;
				return made;
			}

			// The installed face fontconfig finds closest to the request; family is the folded name looked for
			// among the process's own faces.
			std::unique_ptr<GlyphFace> systemFace(const FontRequest& request, const std::string& family, int32 weight)
			{
				FcPattern* pattern = FcPatternCreate();
				if (!pattern)
					return nullptr;
				// fontconfig gets the name as requested; an alias contributes its weight here and
				// its family to the comparison further down.
				FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.face.c_str()));
				FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
				FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
				FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
				if (FcLangSet* langs = FcLangSetCreate())
				{
					// Asks for a face that covers Japanese, which steers the choice when the name
					// itself is not installed.
					FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>("ja"));
					FcPatternAddLangSet(pattern, FC_LANG, langs);
					FcLangSetDestroy(langs);
				}
				// Both substitutions have to be applied before FcFontMatch: they bring in the
				// user's configuration and fill in the properties left unset.
				FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
				FcDefaultSubstitute(pattern);
				FcResult result = FcResultNoMatch;
				FcPattern* match = FcFontMatch(nullptr, pattern, &result);
				FcPatternDestroy(pattern);
				if (!match)
					return nullptr;
				FaceEntry entry;
				FcChar8* file = nullptr;
				int index = 0;
				// These values stand when the match lacks the property. The weight is on
				// fontconfig's own scale, so it is compared with FC_ constants below and not with
				// 600.
				int matchedWeight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
				// The string belongs to match, so it is copied before the pattern is destroyed.
				if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch)
					entry.file = reinterpret_cast<const char*>(file);
				FcPatternGetInteger(match, FC_INDEX, 0, &index);
				FcPatternGetInteger(match, FC_WEIGHT, 0, &matchedWeight);
				FcPatternGetInteger(match, FC_SLANT, 0, &slant);
				// fontconfig always answers with some face; one whose families do not include the name stands in.
				std::string firstFamily;
				bool named = false;
				FcChar8* matchedFamily = nullptr;
				for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &matchedFamily) == FcResultMatch; ++i)
				{
					const std::string folded = Folded(reinterpret_cast<const char*>(matchedFamily));
					if (i == 0)
						firstFamily = reinterpret_cast<const char*>(matchedFamily);
					named = named || folded == Folded(request.face) || folded == family;
				}
				FcPatternDestroy(match);
				entry.index = index;
				FT_Face face = entry.file.empty() ? nullptr : OpenFace(m_library->library, entry);
				if (!face)
					return nullptr;
				// Bold and slant are made up only when they were asked for and the matched face
				// does not bring them.
				const bool bold = request.weight >= 600 && matchedWeight < FC_WEIGHT_DEMIBOLD;
				return finish(face, nullptr, bold, request.italic && slant == FC_SLANT_ROMAN, request.height, named ? std::string() : firstFamily);
			}

			std::shared_ptr<Library> m_library;
			std::vector<FaceEntry> m_faces;
		};
	}

	// A failed FreeType start is not reported here: it shows later, when adding fonts returns
	// false and createFace returns null.
	std::unique_ptr<GlyphSource> CreateGlyphSource()
	{
		return std::make_unique<FreeTypeGlyphSource>();
	}
}
