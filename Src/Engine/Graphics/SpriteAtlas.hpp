#pragma once
#include <vector>
#include "../Foundation/Geometry.hpp"
#include "../Image/Image.hpp"

namespace tvl
{
	// One texture for the 2D renderer's own pictures and the glyphs of plain fonts, so that shapes, discs, shadows
	// and text draw with one texture and one program. Each picture sits at a corner aligned to its smallest level,
	// with a ring of its own wrapped texels at every level: linear filtering inside its region reads what it reads
	// from its own texture. Below the pictures, glyph atlases as wide as the atlas are copied whole, one after
	// another, each between rings of its own last and first rows (the width wraps as the atlas does).
	struct SpriteAtlas
	{
		static constexpr uint32 Width = 1024, Height = 512, Levels = 6;
		// The first row past the pictures and their rings; the last row is the pictures' upper ring.
		static constexpr uint32 GlyphRows = 320, GlyphRowsEnd = Height - 1;

		// Where a picture's uv range 0..1 lies in the atlas: atlas uv = origin + uv * scale.
		struct Region
		{
			Float2 origin{ 0, 0 };
			Float2 scale{ 0, 0 };
			// Its own texture's last mip level.
			uint32 lastLevel = 0;
			// Whether its ring matches only wrapping (a glyph atlas is not symmetric).
			bool wrapOnly = false;

			Float2 map(const Float2& uv) const { return Float2{ origin.x + uv.x * scale.x, origin.y + uv.y * scale.y }; }
		};

		std::vector<Image> levels;
		// The box shadow sits at the origin: its coordinates are its own ones scaled by a power of two.
		Region shadow, circle;
		// The middle of a white block: shapes sample it (colour x white = colour at any filtering).
		Float2 white{ 0, 0 };

		// Empty levels when a picture's levels are not each half the one before, or one does not fit.
		static SpriteAtlas Build(const std::vector<Image>& shadowLevels, const std::vector<Image>& circleLevels);
	};
}
