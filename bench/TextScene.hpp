#pragma once
// The text workloads every variant of the text benchmark draws, at 1024 x 640 with the engine's default face
// (UmePlus P Gothic), white-tinted glyphs, straight alpha blending:
// - first: a font just made draws 2,000 distinct CJK ideographs (U+4E00 on, 40 lines of 50) in one frame; timed
//   from the first draw to the end of that frame's present with the GPU work finished, one fresh font per run.
// - moving: 2,000 short strings (a few kana and digits) whose glyphs are all in the atlas, each with its own tint
//   and velocity, moved every frame and bounced off the window's edges; 10 warm-up frames, then timed frames.
// Both report medians. The glyphs are the same size on both sides: the engine's Font(size) asks for a cell 2 x size
// high, whose em is round(2 x size x unitsPerEm / (usWinAscent + usWinDescent)) pixels; the peer is given that em.
#include <cstdio>
#include <string>
#include <vector>
#include "SpriteScene.hpp"

namespace textbench
{
	constexpr int Width = spritebench::Width, Height = spritebench::Height;
	constexpr int FirstGlyphs = 2000, FirstPerLine = 50;
	constexpr char FontFile[] = "engine/fonts/umeplus-p-gothic.ttf";

	struct Options
	{
		std::string workload = "moving";
		int size = 12;      // the engine's font size
		int em = 0;         // the peer's character size (computed when 0)
		int strings = 2000;
		int runs = 9;       // fresh fonts of the first workload
		int warmup = 10;
		int frames = 200;
	};

	inline Options ParseOptions(int argc, char** argv)
	{
		Options o;
		for (int i = 1; i + 1 < argc; i += 2)
		{
			const std::string key = argv[i], value = argv[i + 1];
			if (key == "--workload") o.workload = value;
			else if (key == "--size") o.size = std::atoi(value.c_str());
			else if (key == "--em") o.em = std::atoi(value.c_str());
			else if (key == "--strings") o.strings = std::atoi(value.c_str());
			else if (key == "--runs") o.runs = std::atoi(value.c_str());
			else if (key == "--warmup") o.warmup = std::atoi(value.c_str());
			else if (key == "--frames") o.frames = std::atoi(value.c_str());
		}
		return o;
	}

	// The first workload's lines, UTF-16.
	inline std::vector<std::u16string> FirstLines()
	{
		std::vector<std::u16string> lines(FirstGlyphs / FirstPerLine);
		for (int i = 0; i < FirstGlyphs; ++i)
			lines[std::size_t(i / FirstPerLine)] += char16_t(0x4E00 + i);
		return lines;
	}

	// Where line k of the first workload starts: 40 lines overlap in a window 640 high, as they would scroll.
	inline float FirstLineY(int k) { return float(k % 20) * 30.0f; }

	// The moving workload's strings, UTF-16: kana and a number.
	inline std::vector<std::u16string> MovingStrings(int n)
	{
		static const char16_t kana[] = u"あいうえおかきくけこさしすせそたちつてとなにぬねの";
		std::vector<std::u16string> strings(std::size_t(std::max(0, n)));
		for (int i = 0; i < n; ++i)
		{
			std::u16string& s = strings[std::size_t(i)];
			s += kana[i % 25];
			s += kana[(i / 25) % 25];
			s += u' ';
			for (const char c : std::to_string(i % 1000))
				s += char16_t(c);
		}
		return strings;
	}

	// The strings' positions and tints move as the sprite scene's quads do.
	inline std::vector<spritebench::Quad> MovingPlaces(int n) { return spritebench::MakeQuads(n); }

	// One line for bench/text_ratio.sh: variant, workload, engine size, median ms, median process CPU ms.
	inline void Report(const char* variant, const Options& o, double ms, double cpu)
	{
		std::printf("%s %s %d %.3f %.3f\n", variant, o.workload.c_str(), o.size, ms, cpu);
		std::fflush(stdout);
	}

	inline double Median(std::vector<double> t) { return spritebench::FrameClock::Median(std::move(t)); }
}
