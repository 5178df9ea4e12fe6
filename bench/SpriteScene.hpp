#pragma once
// The sprite scene every variant of the sprite benchmark draws, and the timing every variant reports.
// At 1024 x 640: N quads of 32 x 32 px from one 64 x 64 RGBA8 texture (a white disc of radius 30 px whose
// alpha falls from 1 to 0 over its outer 6 px, straight alpha, linear filtering, no mipmaps), straight alpha
// blending, each quad its own opaque tint and velocity (at most 2 px a frame), moved every frame and bounced
// off the window's edges. Positions, velocities and tints come from one fixed-seed generator, so every
// variant draws the same pixels. 10 warm-up frames, then 200 timed frames; a frame is timed from the start
// of its work to the end of its present with the GPU work finished; the median is reported.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <time.h>

namespace spritebench
{
	constexpr int Width = 1024, Height = 640, Side = 32, TextureSide = 64;

	struct Options
	{
		int sprites = 10000;
		int warmup = 10;
		int frames = 200;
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

	// RGBA bytes of the texture: white everywhere, alpha 1 inside radius 24 falling to 0 at radius 30.
	inline std::vector<std::uint8_t> TexturePixels()
	{
		std::vector<std::uint8_t> p(TextureSide * TextureSide * 4);
		const double c = TextureSide / 2.0;
		for (int y = 0; y < TextureSide; ++y)
			for (int x = 0; x < TextureSide; ++x)
			{
				const double d = std::hypot(x + 0.5 - c, y + 0.5 - c);
				const double t = std::clamp((d - 24.0) / 6.0, 0.0, 1.0);
				const double alpha = 1.0 - t * t * (3.0 - 2.0 * t);
				std::uint8_t* o = &p[(y * TextureSide + x) * 4];
				o[0] = o[1] = o[2] = 255;
				o[3] = std::uint8_t(std::lround(255.0 * alpha));
			}
		return p;
	}

	// One fixed-seed generator (xorshift32) for every variant.
	class Random
	{
	public:
		std::uint32_t next()
		{
			m_state ^= m_state << 13;
			m_state ^= m_state >> 17;
			m_state ^= m_state << 5;
			return m_state;
		}
		// Uniform in [lo, hi].
		float uniform(float lo, float hi) { return lo + (hi - lo) * float(next() >> 8) / float(1u << 24); }
		int between(int lo, int hi) { return lo + int(next() % std::uint32_t(hi - lo + 1)); }

	private:
		std::uint32_t m_state = 0x2545F491u;
	};

	struct Quad
	{
		float x, y, vx, vy;
		std::uint8_t color[4];
	};

	// The quads' start: top-left corners inside the window, velocities of at most 2 px a frame, tints RGB 128-255.
	inline std::vector<Quad> MakeQuads(int n)
	{
		Random random;
		std::vector<Quad> quads(std::size_t(std::max(0, n)));
		for (Quad& q : quads)
		{
			q.x = random.uniform(0.0f, float(Width - Side));
			q.y = random.uniform(0.0f, float(Height - Side));
			const float angle = random.uniform(0.0f, 6.2831853f), speed = random.uniform(0.5f, 2.0f);
			q.vx = speed * std::cos(angle);
			q.vy = speed * std::sin(angle);
			q.color[0] = std::uint8_t(random.between(128, 255));
			q.color[1] = std::uint8_t(random.between(128, 255));
			q.color[2] = std::uint8_t(random.between(128, 255));
			q.color[3] = 255;
		}
		return quads;
	}

	// One frame's motion: each quad moves by its velocity and bounces off the window's edges.
	inline void Move(std::vector<Quad>& quads)
	{
		const float maxX = float(Width - Side), maxY = float(Height - Side);
		for (Quad& q : quads)
		{
			q.x += q.vx;
			q.y += q.vy;
			if (q.x < 0.0f) { q.x = -q.x; q.vx = -q.vx; }
			else if (q.x > maxX) { q.x = 2.0f * maxX - q.x; q.vx = -q.vx; }
			if (q.y < 0.0f) { q.y = -q.y; q.vy = -q.vy; }
			else if (q.y > maxY) { q.y = 2.0f * maxY - q.y; q.vy = -q.vy; }
		}
	}

	// The CPU time of every thread of the process (the software rasteriser's included), in milliseconds: on a
	// loaded machine it tells the work done apart from the time spent waiting for a core.
	inline double ProcessCPUMilliseconds()
	{
		timespec t{};
		clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
		return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
	}

	// Frame times after the warm-up, as the median in milliseconds (wall clock, and the process's CPU time).
	class FrameClock
	{
	public:
		// The times are reserved up front: the clock itself allocates nothing while it measures.
		explicit FrameClock(const Options& o) : m_options(o)
		{
			m_times.reserve(std::size_t(std::max(0, o.frames)));
			m_cpuTimes.reserve(std::size_t(std::max(0, o.frames)));
		}

		// The start of a frame's work.
		void begin()
		{
			m_begin = std::chrono::steady_clock::now();
			m_cpuBegin = ProcessCPUMilliseconds();
		}

		// The end of the frame: presented, the GPU work finished. False once enough frames were measured.
		bool end()
		{
			const auto now = std::chrono::steady_clock::now();
			if (m_done >= m_options.warmup)
			{
				m_times.push_back(std::chrono::duration<double, std::milli>(now - m_begin).count());
				m_cpuTimes.push_back(ProcessCPUMilliseconds() - m_cpuBegin);
			}
			++m_done;
			return int(m_times.size()) < m_options.frames;
		}

		// True from the first timed frame on (checked before its begin()).
		bool measuring() const { return m_done >= m_options.warmup; }

		static double Median(std::vector<double> t)
		{
			if (t.empty())
				return 0.0;
			std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
			return t[t.size() / 2];
		}

		// One line for bench/sprite_ratio.sh: variant, sprites, median ms, heap allocations per timed frame,
		// median CPU ms of the process.
		void report(const char* variant, double allocationsPerFrame) const
		{
			std::printf("%s %d %.3f %.2f %.3f\n", variant, m_options.sprites, Median(m_times), allocationsPerFrame, Median(m_cpuTimes));
		}

	private:
		Options m_options;
		int m_done = 0;
		std::chrono::steady_clock::time_point m_begin;
		double m_cpuBegin = 0.0;
		std::vector<double> m_times, m_cpuTimes;
	};
}
