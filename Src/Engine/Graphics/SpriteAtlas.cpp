#include "SpriteAtlas.hpp"

namespace tvl
{
	namespace
	{
		constexpr uint32 WhiteX = 320, WhiteY = 192, WhiteSide = 32;

		bool Halving(const std::vector<Image>& levels)
		{
			if (levels.empty())
				return false;
			for (std::size_t k = 1; k < levels.size(); ++k)
			{
				const uint32 w = std::max(1u, levels[0].width() >> k), h = std::max(1u, levels[0].height() >> k);
				if (levels[k].width() != w || levels[k].height() != h)
					return false;
			}
			return true;
		}

		// Level k of the picture at (x, y) with its wrapped ring one texel wide; past its last level it is left out.
		void Place(std::vector<Image>& atlas, const std::vector<Image>& picture, uint32 x, uint32 y)
		{
			for (std::size_t k = 0; k < atlas.size() && k < picture.size(); ++k)
			{
				Image& level = atlas[k];
				const Image& p = picture[k];
				const int64 w = p.width(), h = p.height(), aw = level.width(), ah = level.height();
				const int64 x0 = x >> k, y0 = y >> k;
				for (int64 j = -1; j <= h; ++j)
					for (int64 i = -1; i <= w; ++i)
						level[std::size_t((y0 + j + ah) % ah)][std::size_t((x0 + i + aw) % aw)] = p[std::size_t((j + h) % h)][std::size_t((i + w) % w)];
			}
		}
	}

	SpriteAtlas SpriteAtlas::Build(const std::vector<Image>& shadowLevels, const std::vector<Image>& circleLevels)
	{
		SpriteAtlas a;
		// The shadow at the origin, the disc beside it past the shadow's ring; both 32-aligned so each of the
		// six levels keeps a ring between them. The shadow's left ring is the atlas's last column.
		constexpr uint32 ShadowSide = 256, CircleX = 320, CircleSide = 128;
		if (!Halving(shadowLevels) || !Halving(circleLevels) || shadowLevels[0].width() != ShadowSide || shadowLevels[0].height() != ShadowSide ||
			circleLevels[0].width() != CircleSide || circleLevels[0].height() != CircleSide || shadowLevels.size() > Levels)
			return a;
		for (uint32 k = 0; k < Levels; ++k)
			a.levels.emplace_back(Width >> k, Height >> k, Color(255, 255, 255, 0));
		Place(a.levels, shadowLevels, 0, 0);
		Place(a.levels, circleLevels, CircleX, 0);
		for (uint32 k = 0; k < Levels; ++k)
		{
			Image& level = a.levels[k];
			const uint32 side = std::max(1u, WhiteSide >> k);
			for (uint32 y = WhiteY >> k; y < (WhiteY >> k) + side; ++y)
				for (uint32 x = WhiteX >> k; x < (WhiteX >> k) + side; ++x)
					level[y][x] = Color(255, 255, 255, 255);
		}
		const float W = float(Width), H = float(Height);
		a.shadow = Region{ { 0.0f, 0.0f }, { ShadowSide / W, ShadowSide / H }, uint32(shadowLevels.size() - 1) };
		a.circle = Region{ { CircleX / W, 0.0f }, { CircleSide / W, CircleSide / H }, uint32(circleLevels.size() - 1) };
		a.white = Float2{ (WhiteX + WhiteSide / 2) / W, (WhiteY + WhiteSide / 2) / H };
		return a;
	}
}
