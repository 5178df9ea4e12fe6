/*
 * Builds test inputs in memory and measures what comes back, shared by the audio tests. Byte
 * helpers append little-endian values to a buffer, and chunks made from them are wrapped into a
 * RIFF file that a reader can be opened on. Generated waves carry either a tone, whose pitch is
 * later checked by a frequency search, or their own frame index, which is read back from rendered
 * floats.
 */
#pragma once
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>
#include <Engine/Audio/Wave.hpp>
#include <Engine/Foundation/MemoryReader.hpp>
#include "support/TestSupport.hpp"

namespace tvl::test
{
	using Bytes = std::vector<uint8>;

	inline MemoryReader ReaderOf(const Bytes& bytes) { return MemoryReader(bytes.data(), int64(bytes.size())); }

	inline void Put16(Bytes& b, uint32 v) { b.push_back(uint8(v)); b.push_back(uint8(v >> 8)); }
	inline void Put32(Bytes& b, uint32 v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
	inline void PutText(Bytes& b, const char* t) { b.insert(b.end(), t, t + std::strlen(t)); }

	// A stated size other than the default lets a header disagree with its body; 0xFFFFFFFF stands
	// for the real length and so cannot itself be stated. No pad byte follows an odd body.
	inline Bytes Chunk(const char* id, const Bytes& body, uint32 statedSize = 0xFFFFFFFF)
	{
		Bytes b;
		PutText(b, id);
		Put32(b, statedSize == 0xFFFFFFFF ? uint32(body.size()) : statedSize);
		b.insert(b.end(), body.begin(), body.end());
		return b;
	}

	inline Bytes FmtBody(uint32 tag, uint32 channels, uint32 rate, uint32 bits)
	{
		Bytes b;
		Put16(b, tag);
		Put16(b, channels);
		Put32(b, rate);
		// For 48000 Hz, 2 channels and 16 bits this is 192000 bytes a second, and the frame size
		// below is 4.
		Put32(b, rate * channels * bits / 8);
		Put16(b, channels * bits / 8);
		Put16(b, bits);
		return b;
	}

	// A RIFF WAVE file of the given chunks.
	inline Bytes Riff(const std::vector<Bytes>& chunks)
	{
		Bytes body;
		PutText(body, "WAVE");
		for (const Bytes& c : chunks)
			body.insert(body.end(), c.begin(), c.end());
		Bytes b;
		PutText(b, "RIFF");
		Put32(b, uint32(body.size()));
		b.insert(b.end(), body.begin(), body.end());
		return b;
	}

	inline Bytes SimpleWav(uint32 tag, uint32 channels, uint32 rate, uint32 bits, const Bytes& data)
	{
		return Riff({ Chunk("fmt ", FmtBody(tag, channels, rate, bits)), Chunk("data", data) });
	}

	// Every frame says where it is: left = index low 16 bits, right = high 16 bits.
	inline Wave IndexWave(std::size_t frames, uint32 rate)
	{
		Wave w(frames, rate);
		for (std::size_t i = 0; i < frames; ++i)
			w[i] = { int16(uint16(i & 0xFFFF)), int16(uint16(i >> 16)) };
		return w;
	}

	// The frame index an output frame of an index wave stands for, at unit gain.
	inline uint32 IndexOf(const float* frame)
	{
		// The casts through int16 and uint16 recover the bit pattern: 40000 is stored as -25536
		// and comes back as 40000.
		const auto s = [](float f) { return uint32(uint16(int16(std::lround(f * 32768.0f)))); };
		return s(frame[0]) | (s(frame[1]) << 16);
	}

	inline Wave Tone(double hz, double seconds, uint32 rate, double amplitude = 0.5)
	{
		return Wave::Generate(seconds, [=](double t) { return amplitude * std::sin(2.0 * std::numbers::pi * hz * t); }, rate);
	}

	// The strongest frequency (5 Hz steps, 50..8000 Hz) of a series of samples, by Goertzel.
	inline double PeakFrequency(const std::vector<float>& x, double rate)
	{
		double best = 0.0, bestPower = -1.0;
		for (double f = 50.0; f <= 8000.0; f += 5.0)
		{
			const double w = 2.0 * std::numbers::pi * f / rate, c = 2.0 * std::cos(w);
			double s1 = 0.0, s2 = 0.0;
			for (float v : x)
			{
				const double s0 = v + c * s1 - s2;
				s2 = s1;
				s1 = s0;
			}
			const double power = s1 * s1 + s2 * s2 - c * s1 * s2;
			// Equal powers keep the lower frequency, and an empty series gives 50, since 0 beats
			// the initial -1.
			if (power > bestPower)
			{
				bestPower = power;
				best = f;
			}
		}
		return best;
	}

	inline std::vector<float> LeftOf(const Wave& w, std::size_t maxFrames = 8192)
	{
		std::vector<float> x;
		for (std::size_t i = 0; i < w.size() && i < maxFrames; ++i)
			x.push_back(float(w[i].left) / 32768.0f);
		return x;
	}
}
