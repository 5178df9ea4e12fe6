// Ogg Vorbis decoding into the Wave it returns: exactly what libvorbisfile gives up to the stream's stated
// total, however far that total is from what the stream holds. This program counts the largest allocation,
// so it replaces operator new.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <gtest/gtest.h>
#include "support/LargestAllocation.hpp"
#include <Engine/Audio/WaveCodec.hpp>
#include "OggTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	// The frames the decoder must give: the library's samples up to the stated total, mono in both channels.
	std::vector<WaveSample> Expected(const Decoded& d)
	{
		std::vector<WaveSample> frames;
		const std::size_t count = std::min<std::size_t>(d.samples.size() / std::size_t(d.channels), std::size_t(d.total));
		for (std::size_t i = 0; i < count; ++i)
			frames.push_back(d.channels == 2 ? WaveSample{ d.samples[2 * i], d.samples[2 * i + 1] }
											 : WaveSample{ d.samples[i], d.samples[i] });
		return frames;
	}

	struct Case
	{
		const char* name;
		int channels;
		long rate;
		int frames;
		float amplitude;
		int64 statedTotal; // -1: as encoded
		bool endOfStream;
	};
}

TEST(OggDecode, GivesWhatTheStreamDecodesUpToItsStatedTotal)
{
	// 100,000 frames at 8000 Hz take several pages, so the last page's granule alone states the total.
	const Case cases[] = {
		{ "stereo as encoded", 2, 8000, 100000, 0.25f, -1, true },
		{ "mono as encoded", 1, 8000, 100000, 0.25f, -1, true },
		// The last granule says far more than the pages hold.
		{ "claims 2^26 frames", 2, 8000, 100000, 0.25f, int64(1) << 26, true },
		{ "claims 2^40 frames", 1, 8000, 100000, 0.25f, int64(1) << 40, true },
		// Without its end mark nothing trims the stream to its granule: it decodes past the total.
		{ "decodes past its total", 2, 8000, 100000, 0.25f, 50000, false },
		// Silence takes a few bytes a second: more frames than the first room the input's size allows.
		{ "stereo silence", 2, 44100, 441000, 0.0f, -1, true },
		{ "mono silence", 1, 44100, 441000, 0.0f, -1, true },
	};
	for (const Case& c : cases)
	{
		Bytes stream = OggStream(c.channels, c.rate, c.frames, c.amplitude);
		if (c.statedTotal >= 0)
			RewriteLastPage(stream, c.statedTotal, c.endOfStream);
		const Decoded reference = DecodeAll(stream);
		ASSERT_EQ(reference.channels, c.channels) << c.name;
		const std::vector<WaveSample> expected = Expected(reference);
		ASSERT_FALSE(expected.empty()) << c.name;

		MemoryReader reader = ReaderOf(stream);
		g_largestAllocation = 0;
		const Wave wave = WaveCodec::DecodeOgg(reader);
		const std::size_t largest = g_largestAllocation;

		EXPECT_EQ(wave.samplingRate(), uint32(c.rate)) << c.name;
		ASSERT_EQ(wave.size(), expected.size()) << c.name;
		EXPECT_TRUE(std::equal(wave.begin(), wave.end(), expected.begin())) << c.name;
		// Beyond the room the frames need, a few kilobytes of input never cost more than a few megabytes.
		EXPECT_LE(largest, std::max<std::size_t>(expected.size() * 4 * 2, std::size_t(16) << 20))
			<< c.name << ": " << stream.size() << " bytes of input";
	}
}
