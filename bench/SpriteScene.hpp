#pragma once
// The sprite scene every variant of the sprite benchmark draws: N alpha-blended 32 x 32 sprites of one
// texture at 1024 x 640, moving every frame, and the timing every variant reports.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace spritebench
{
	constexpr int Width = 1024, Height = 640, Side = 32;

	struct Options
	{
		int sprites = 10000;
		int warmup = 20;
		int frames = 60;
	};

	inline Options ParseOptions(int argc, char** argv)
	{
		Options o;
		for (int i = 1; i + 1 < argc; i += 2)
		{
			const std::string key = argv[i];
			const int value = std::atoi(argv[i + 1]);
			if (key == "--sprites") o.sprites = value;
			else if (key == "--warmup") o.warmup = value;
			else if (key == "--frames") o.frames = value;
		}
		return o;
	}

	// RGBA bytes of the texture: a soft white-to-orange disc, transparent at the corners.
	inline std::vector<std::uint8_t> TexturePixels()
	{
		std::vector<std::uint8_t> p(Side * Side * 4);
		for (int y = 0; y < Side; ++y)
			for (int x = 0; x < Side; ++x)
			{
				const double d = std::hypot(x + 0.5 - Side / 2.0, y + 0.5 - Side / 2.0) / (Side / 2.0);
				std::uint8_t* o = &p[(y * Side + x) * 4];
				o[0] = 255;
				o[1] = std::uint8_t(255 - 120 * std::min(1.0, d));
				o[2] = std::uint8_t(255 - 230 * std::min(1.0, d));
				o[3] = std::uint8_t(255 * std::clamp(1.2 - d, 0.0, 1.0));
			}
		return p;
	}

	// Top-left corner of sprite i in frame f: spread over the target, each circling at its own phase.
	inline void Position(int i, int f, float& x, float& y)
	{
		const float baseX = float((i * 7919) % (Width - Side - 32) + 16), baseY = float((i * 104729) % (Height - Side - 32) + 16);
		const float t = 0.05f * float(f) + 0.37f * float(i);
		x = baseX + 16.0f * std::cos(t);
		y = baseY + 16.0f * std::sin(t);
	}

	// Colour of sprite i: mostly opaque tints, so that the blend does real work.
	inline void Tint(int i, std::uint8_t (&c)[4])
	{
		c[0] = std::uint8_t(155 + (i * 37) % 100);
		c[1] = std::uint8_t(155 + (i * 53) % 100);
		c[2] = std::uint8_t(155 + (i * 71) % 100);
		c[3] = std::uint8_t(160 + (i * 29) % 96);
	}

	// Frame times after the warm-up, as the median in milliseconds.
	class FrameClock
	{
	public:
		// The times are reserved up front: the clock itself allocates nothing while it measures.
		explicit FrameClock(const Options& o) : m_options(o) { m_times.reserve(std::size_t(std::max(0, o.frames))); }

		// Call once a frame, after the frame was shown; false once enough frames were measured. The frames
		// measured are those between the tick where measuring() turns true and the last tick.
		bool tick()
		{
			const auto now = std::chrono::steady_clock::now();
			++m_ticks;
			if (m_ticks > m_options.warmup + 1)
				m_times.push_back(std::chrono::duration<double, std::milli>(now - m_last).count());
			m_last = now;
			return int(m_times.size()) < m_options.frames;
		}

		bool measuring() const { return m_ticks > m_options.warmup; }
		int frame() const { return m_ticks; }

		double median() const
		{
			std::vector<double> t = m_times;
			if (t.empty())
				return 0.0;
			std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
			return t[t.size() / 2];
		}

		// One line for bench/sprite_ratio.sh: variant, sprites, median ms, heap allocations per measured frame.
		void report(const char* variant, double allocationsPerFrame) const
		{
			std::printf("%s %d %.3f %.2f\n", variant, m_options.sprites, median(), allocationsPerFrame);
		}

	private:
		Options m_options;
		int m_ticks = 0;
		std::chrono::steady_clock::time_point m_last;
		std::vector<double> m_times;
	};
}
