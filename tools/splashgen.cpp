// Draws the engine's splash picture: a rounded board-green panel with a row of flip discs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <Engine/Image/Image.hpp>

using namespace tvl;

namespace
{
	constexpr int Width = 480;
	constexpr int Height = 270;

	// Coverage of a pixel by a shape given as a signed distance (negative inside), over one pixel.
	double Coverage(double distance)
	{
		return std::clamp(0.5 - distance, 0.0, 1.0);
	}

	double RoundRectDistance(double x, double y, double left, double top, double right, double bottom, double r)
	{
		const double cx = std::clamp(x, left + r, right - r);
		const double cy = std::clamp(y, top + r, bottom - r);
		return std::hypot(x - cx, y - cy) - r;
	}

	Color Over(const Color& top, double alpha, const Color& below)
	{
		const auto mix = [&](uint8 a, uint8 b) { return uint8(std::lround(a * alpha + b * (1.0 - alpha))); };
		return Color(mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), below.a);
	}
}

int main(int argc, char** argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
		return 2;
	}
	Image picture(Width, Height);
	Color* pixels = picture.data();
	for (int y = 0; y < Height; ++y)
	{
		for (int x = 0; x < Width; ++x)
		{
			const double px = x + 0.5, py = y + 0.5;
			const double panel = RoundRectDistance(px, py, 0, 0, Width, Height, 28);
			Color c(24, 92, 60, uint8(std::lround(255 * Coverage(panel))));
			// A lighter rim inside the edge.
			const double rim = std::abs(RoundRectDistance(px, py, 10, 10, Width - 10, Height - 10, 20)) - 1.5;
			c = Over(Color(120, 190, 150), Coverage(rim), c);
			// Five discs, alternately black and white, each with a soft shadow.
			for (int i = 0; i < 5; ++i)
			{
				const double cx = 80 + i * 80, cy = 135;
				const double shadow = std::hypot(px - cx - 3, py - cy - 4) - 30;
				c = Over(Color(0, 0, 0), 0.35 * Coverage(shadow / 3.0), c);
				const double disc = std::hypot(px - cx, py - cy) - 30;
				c = Over(i % 2 ? Color(240, 240, 235) : Color(20, 20, 24), Coverage(disc), c);
			}
			pixels[y * Width + x] = c;
		}
	}
	if (!picture.save(Unicode::FromUTF8(argv[1])))
	{
		std::fprintf(stderr, "cannot write %s\n", argv[1]);
		return 1;
	}
	return 0;
}
