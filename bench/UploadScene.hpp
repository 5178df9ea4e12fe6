#pragma once
// The picture every variant of the upload benchmark shows: 1024 x 768 RGBA8, the window's size, opaque, changed
// every frame (a band of 16 rows, a band further down each frame, takes the frame's colour), uploaded whole into
// one texture and drawn over the whole window at 1:1 with linear filtering. Frames are timed as SpriteScene.hpp times them.
#include <cstdint>
#include <cstring>
#include <vector>
#include "SpriteScene.hpp"

namespace uploadbench
{
	constexpr int Width = 1024, Height = 768, Band = 16;

	// Gradients in every channel, alpha 255.
	inline std::vector<std::uint8_t> Picture()
	{
		std::vector<std::uint8_t> p(std::size_t(Width) * Height * 4);
		for (int y = 0; y < Height; ++y)
			for (int x = 0; x < Width; ++x)
			{
				std::uint8_t* o = &p[(std::size_t(y) * Width + x) * 4];
				o[0] = std::uint8_t(x * 255 / (Width - 1));
				o[1] = std::uint8_t(y * 255 / (Height - 1));
				o[2] = std::uint8_t((x + y) & 0xFF);
				o[3] = 255;
			}
		return p;
	}

	// The frame's change to the picture.
	inline void Change(std::uint8_t* rgba, int frame)
	{
		const int top = (frame * Band) % Height;
		const std::uint8_t colour[4] = { std::uint8_t(frame * 37), std::uint8_t(frame * 91), std::uint8_t(frame * 13), 255 };
		for (int y = top; y < top + Band && y < Height; ++y)
			for (int x = 0; x < Width; ++x)
				std::memcpy(rgba + (std::size_t(y) * Width + x) * 4, colour, 4);
	}

	// The timing options of the sprite scene; the report's count field is the one picture.
	inline spritebench::Options ParseOptions(int argc, char** argv)
	{
		spritebench::Options o = spritebench::ParseOptions(argc, argv);
		o.sprites = 1;
		return o;
	}
}
