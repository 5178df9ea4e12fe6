// enginetexgen OUTPUT.tva
// Draws the 2D renderer's pictures and packs them into the engine archive: a white disc for every
// circle mip level (128 to 4 pixels) and a white box-shadow shape for every shadow level (256 to 8).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <Engine/Image/Image.hpp>
#include "TvaPacker.hpp"

using namespace tvl;

namespace
{
	constexpr int Samples = 8;

	// The disc touches the square's edges; alpha is the covered part of each pixel.
	Image Disc(uint32 size)
	{
		Image image(size, size);
		const double r = size / 2.0;
		for (uint32 y = 0; y < size; ++y)
		{
			for (uint32 x = 0; x < size; ++x)
			{
				int inside = 0;
				for (int sy = 0; sy < Samples; ++sy)
					for (int sx = 0; sx < Samples; ++sx)
					{
						const double px = x + (sx + 0.5) / Samples - r, py = y + (sy + 0.5) / Samples - r;
						inside += px * px + py * py <= r * r;
					}
				image[y][x] = Color(255, 255, 255, uint8(std::lround(255.0 * inside / (Samples * Samples))));
			}
		}
		return image;
	}

	// Opaque in the middle, fading to nothing at the border; the product of two ramps gives the corners.
	Image BoxShadow(uint32 size)
	{
		auto ramp = [size](uint32 i) {
			const double u = (i + 0.5) / size;
			const double t = std::clamp(2.0 * std::min(u, 1.0 - u), 0.0, 1.0);
			return t * t * (3.0 - 2.0 * t);
		};
		Image image(size, size);
		for (uint32 y = 0; y < size; ++y)
			for (uint32 x = 0; x < size; ++x)
				image[y][x] = Color(255, 255, 255, uint8(std::lround(255.0 * ramp(x) * ramp(y))));
		return image;
	}

	bool Add(std::vector<tools::TvaEntry>& entries, const char16_t* prefix, uint32 size, const Image& image)
	{
		const MemoryReader png = image.encodePNG();
		if (png.size() <= 0)
			return false;
		entries.push_back({ String(prefix) + Unicode::FromUTF8(std::to_string(size)) + u".png", ByteArray(png.data(), png.data() + png.size()) });
		return true;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: enginetexgen OUTPUT.tva\n");
		return 2;
	}
	std::vector<tools::TvaEntry> entries;
	bool ok = true;
	for (uint32 size = 128; size >= 4; size /= 2)
		ok = ok && Add(entries, u"circle", size, Disc(size));
	for (uint32 size = 256; size >= 8; size /= 2)
		ok = ok && Add(entries, u"box-shadow", size, BoxShadow(size));
	if (!ok)
	{
		std::fprintf(stderr, "enginetexgen: a picture could not be encoded\n");
		return 1;
	}
	std::string error;
	if (!tools::SaveTva(entries, Unicode::FromUTF8(argv[1]), &error))
	{
		std::fprintf(stderr, "enginetexgen: cannot write %s: %s\n", argv[1], error.empty() ? "open failed" : error.c_str());
		return 1;
	}
	return 0;
}
