/*
 * Drives the mixer without an audio device by calling render() directly and comparing the samples
 * with values worked out by hand or by a second computation. Many tests play a wave whose frames
 * carry their own index, so the output tells which source frame was heard at each moment. Voices
 * take their samples either from submitted buffers, which stay in the caller's memory, or from a
 * source they pull; one test renders on a second thread while voices come and go. The last test
 * checks the spatial calculation, which needs no mixer.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>
#include <Platform/Audio/Mixer.hpp>
#include <Platform/Audio/Spatial.hpp>
#include "Audio/AudioTestSupport.hpp"

using namespace tvl;
using namespace tvl::platform::audio;
using tvl::test::IndexOf;
using tvl::test::IndexWave;

namespace
{
	// Renders on the calling thread, so a change made between two calls takes effect at a known
	// frame.
	struct Offline
	{
		Mixer mixer{ 48000, 2 };
		std::vector<float> out;

		// Renders and returns the frame indices an index wave produced.
		std::vector<uint32> indices(uint32 frames)
		{
			render(frames);
			std::vector<uint32> idx(frames);
			for (uint32 k = 0; k < frames; ++k)
				idx[k] = IndexOf(&out[2 * k]);
			return idx;
		}
		void render(uint32 frames)
		{
			// Filled with 1.0 first: render() must overwrite the block, and a silent voice that
			// left it untouched would show up as a peak of 1.
			out.assign(std::size_t(frames) * 2, 1.0f);
			mixer.render(out.data(), frames);
		}
		float peak() const
		{
			float p = 0.0f;
			for (float v : out)
				p = std::max(p, std::abs(v));
			return p;
		}
	};

	// The indices expected from a voice that plays without a gap at one source frame per output
	// frame.
	std::vector<uint32> Range(uint32 from, uint32 count)
	{
		std::vector<uint32> r(count);
		for (uint32 i = 0; i < count; ++i)
			r[i] = from + i;
		return r;
	}

	// The buffer only points into the wave, so the wave must live until the buffer has been
	// flushed or its voice destroyed. The play length is left unset, which plays to the end.
	Buffer Whole(const Wave& w, uint32 playBegin = 0)
	{
		Buffer b;
		b.data = w.data();
		b.frames = uint32(w.size());
		b.playBegin = playBegin;
		return b;
	}
}

TEST(Mixer, StopKeepsThePositionAndFlushResubmits)
{
	Offline o;
	const Wave w = IndexWave(100000, 48000);
	const VoiceId v = o.mixer.createVoice(SampleFormat::Int16Stereo, 48000, 2.0f, false);
	ASSERT_NE(v, 0u);
	ASSERT_TRUE(o.mixer.submit(v, Whole(w)));
	EXPECT_EQ(o.indices(64), std::vector<uint32>(64, 0)) << "not started: silent";
	o.mixer.start(v);
	EXPECT_EQ(o.indices(100), Range(0, 100));
	o.mixer.stop(v);
	o.render(50);
	EXPECT_EQ(o.peak(), 0.0f);
	o.mixer.start(v);
	// Runs from frame 100 to 70099 and so crosses 65536, where the index no longer fits in one
	// 16-bit channel.
	EXPECT_EQ(o.indices(70000), Range(100, 70000)) << "the high 16 bits count too";
	EXPECT_EQ(o.mixer.state(v).samplesPlayed, 70100u);

	o.mixer.flush(v);
	EXPECT_EQ(o.mixer.state(v).buffersQueued, 0u);
	// The flush does not stop the voice: the new buffer is heard without another start(). The
	// count goes on from 70100 by the ten frames rendered.
	ASSERT_TRUE(o.mixer.submit(v, Whole(w, 5000)));
	EXPECT_EQ(o.indices(10), Range(5000, 10));
	EXPECT_EQ(o.mixer.state(v).samplesPlayed, 70110u) << "never reset";
}

TEST(Mixer, BufferEndsAndAStartedVoicePlaysTheNextSubmitAtOnce)
{
	Offline o;
	const Wave w = IndexWave(300, 48000);
	const VoiceId v = o.mixer.createVoice(SampleFormat::Int16Stereo, 48000, 1.0f, false);
	o.mixer.submit(v, Whole(w));
	o.mixer.start(v);
	// Asks for 400 frames from a buffer of 300. The last 100 must be silent, and samplesPlayed
	// must count the 300 source frames, not the 400 rendered.
	const std::vector<uint32> idx = o.indices(400);
	EXPECT_EQ(std::vector<uint32>(idx.begin(), idx.begin() + 300), Range(0, 300));
	EXPECT_EQ(std::vector<uint32>(idx.begin() + 300, idx.end()), std::vector<uint32>(100, 0));
	EXPECT_EQ(o.mixer.state(v).buffersQueued, 0u);
	EXPECT_EQ(o.mixer.state(v).samplesPlayed, 300u);
	o.mixer.submit(v, Whole(w, 250));
	EXPECT_EQ(o.indices(5), Range(250, 5));
}

TEST(Mixer, LoopsWrapAtTheirEndAndCountEveryRepeat)
{
	Offline o;
	const Wave w = IndexWave(4000, 48000);
	const VoiceId v = o.mixer.createVoice(SampleFormat::Int16Stereo, 48000, 8.0f, false);
	Buffer b = Whole(w);
	b.loopBegin = 1000;
	b.loopLength = 500;
	b.loopCount = LoopInfinite;
	ASSERT_TRUE(o.mixer.submit(v, b));
	o.mixer.start(v);
	// The loop covers frames 1000 to 1499. Output frame 1500 is the first to wrap, and at 2599 the
	// voice is 1099 frames past that wrap: two full loops of 500 and 99 more, hence 1099.
	const std::vector<uint32> idx = o.indices(2600);
	EXPECT_EQ(idx[1499], 1499u);
	EXPECT_EQ(idx[1500], 1000u);
	EXPECT_EQ(idx[2599], 1099u);
	EXPECT_EQ(o.mixer.state(v).samplesPlayed, 2600u);

	// Two repeats, then on to the end of the buffer.
	o.mixer.flush(v);
	b.loopCount = 2;
	o.mixer.submit(v, b);
	// The loop region is heard three times, once on the way in and twice as repeats: output 1499,
	// 1999 and 2499 are its last frame. From 2500 on the index trails the output by 1000.
	const std::vector<uint32> twice = o.indices(3600);
	EXPECT_EQ(twice[2499], 1499u);
	EXPECT_EQ(twice[2500], 1500u);
	EXPECT_EQ(twice[3599], 2599u);

	// A loop shorter than one step wraps modulo its length.
	o.mixer.flush(v);
	b.loopBegin = 10;
	b.loopLength = 3;
	b.loopCount = LoopInfinite;
	b.playBegin = 0;
	o.mixer.submit(v, b);
	o.mixer.setFrequencyRatio(v, 8.0f);
	// At eight frames a step the voice visits 0 and 8 before it reaches the loop, so the check
	// begins at k = 2. There position 16 is six past the loop's start, and 6 modulo 3 puts it back
	// on 10.
	const std::vector<uint32> fast = o.indices(200);
	for (uint32 k = 2; k < 200; ++k)
		ASSERT_TRUE(fast[k] >= 10 && fast[k] < 13) << k << ": " << fast[k];
}

TEST(Mixer, RefusesBuffersItCannotPlay)
{
	Offline o;
	const Wave w = IndexWave(100, 48000);
	const VoiceId v = o.mixer.createVoice(SampleFormat::Int16Stereo, 48000, 1.0f, false);
	struct Case
	{
		uint32 playBegin, playLength, loopBegin, loopLength, loopCount;
		bool ok;
	};
	// The wave has 100 frames, so valid positions are 0 to 99 and a region may end at 100 exactly:
	// 50 + 50 is accepted, 50 + 51 is not. A play length of 0 means up to the end.
	const Case cases[] = {
		{ 99, 0, 0, 0, 0, true },
		{ 100, 0, 0, 0, 0, false }, // start at the end
		{ 10, 91, 0, 0, 0, false }, // play region past the end
		{ 0, 0, 50, 50, LoopInfinite, true },
		{ 0, 0, 50, 51, LoopInfinite, false }, // loop past the end
		{ 60, 0, 10, 40, LoopInfinite, false }, // loop ends before the start
		{ 60, 0, 10, 40, 0, true },           // no loop: its region is not looked at
		{ 0, 0, 100, 0, 1, false },
	};
	for (const Case& c : cases)
	{
		Buffer b = Whole(w, c.playBegin);
		b.playLength = c.playLength;
		b.loopBegin = c.loopBegin;
		b.loopLength = c.loopLength;
		b.loopCount = c.loopCount;
		EXPECT_EQ(o.mixer.submit(v, b), c.ok) << c.playBegin << " " << c.loopBegin << "+" << c.loopLength;
		// Empties the queue again, so a later refusal comes from the buffer itself and not from a
		// full queue.
		o.mixer.flush(v);
	}
	EXPECT_FALSE(o.mixer.submit(v, Buffer{}));
	EXPECT_FALSE(o.mixer.submit(12345, Whole(w)));
	// The voice was never started, so nothing leaves the queue while it fills up to the limit.
	for (uint32 i = 0; i < MaxQueuedBuffers; ++i)
		ASSERT_TRUE(o.mixer.submit(v, Whole(w)));
	EXPECT_FALSE(o.mixer.submit(v, Whole(w)));
	EXPECT_EQ(o.mixer.state(v).buffersQueued, MaxQueuedBuffers);
}

TEST(Mixer, FrequencyRatioResamplesAndIsClamped)
{
	Offline o;
	const Wave w = IndexWave(1000, 48000);
	const VoiceId v = o.mixer.createVoice(SampleFormat::Int16Stereo, 48000, 2.0f, false);
	o.mixer.submit(v, Whole(w));
	o.mixer.start(v);
	o.mixer.setFrequencyRatio(v, 5.0f); // clamped to the voice's maximum
	// A ratio of 5 is cut to the 2 given at creation, so four frames use 0, 2, 4 and 6 and leave
	// the position at 8 for the next render.
	EXPECT_EQ(o.indices(4), (std::vector<uint32>{ 0, 2, 4, 6 }));
	o.mixer.setFrequencyRatio(v, 0.5f);
	o.render(4);
	// Halfway between frames 8 and 9 the low half interpolates to 8.5.
	EXPECT_NEAR(o.out[2] * 32768.0f, 8.5f, 1e-3f);

	// A source at 24 kHz steps half a frame per output frame at ratio 1.
	const VoiceId half = o.mixer.createVoice(SampleFormat::Int16Stereo, 24000, 1.0f, false);
	// The first voice must go, or its samples would be added to those measured below.
	o.mixer.destroyVoice(v);
	o.mixer.submit(half, Whole(w));
	o.mixer.start(half);
	// The fifth output frame starts at out[8] and lies at 4 x 0.5 = source frame 2.
	o.render(5);
	EXPECT_NEAR(o.out[8] * 32768.0f, 2.0f, 1e-3f);

	// The largest step, 1024 x 192 kHz into 48 kHz, runs through a buffer without reading past it.
	const Wave big = IndexWave(1 << 20, 48000);
	const VoiceId fast = o.mixer.createVoice(SampleFormat::Int16Stereo, 192000, 1024.0f, false);
	o.mixer.setFrequencyRatio(fast, 1024.0f);
	o.mixer.submit(fast, Whole(big));
	o.mixer.start(fast);
	// The step is 1024 x 192000 / 48000 = 4096 source frames, so the 2^20 frames are used up after
	// 256 output frames and the other 256 run past the end. The count must stop at the buffer's
	// length, not at the overshot position.
	o.render(512);
	EXPECT_EQ(o.mixer.state(fast).buffersQueued, 0u);
	EXPECT_EQ(o.mixer.state(fast).samplesPlayed, uint64(1 << 20));
	EXPECT_EQ(o.mixer.createVoice(SampleFormat::Int16Stereo, 0, 1.0f, false), 0u);
}

// Every frame of a resampled voice, stereo 16-bit or mono float, is the linear blend of its two source
// frames, whatever the block size and the step (the fast paths take steps up to two, the general one
// the rest).
TEST(Mixer, ResampledFramesBlendTheirNeighbours)
{
	Wave w(6000, 48000);
	std::vector<float> mono(6000);
	// A fixed seed gives the same noise on every run. Neighbouring frames differ widely, so a
	// blend of the wrong two frames would not pass.
	uint32 seed = 7;
	for (std::size_t i = 0; i < w.size(); ++i)
	{
		seed = seed * 1664525u + 1013904223u;
		w[i] = { int16(seed >> 16), int16(seed & 0xFFFF) };
		mono[i] = float(int16(seed >> 16)) / 32768.0f;
	}
	for (const SampleFormat format : { SampleFormat::Int16Stereo, SampleFormat::FloatMono })
		for (const float ratio : { 0.73f, 1.0f, 1.37f, 1.99f, 2.5f })
		{
			const bool stereo = format == SampleFormat::Int16Stereo;
			Offline o;
			const VoiceId v = o.mixer.createVoice(format, 48000, 4.0f, false);
			Buffer b = Whole(w);
			if (!stereo)
				b.data = mono.data();
			o.mixer.submit(v, b);
			o.mixer.setFrequencyRatio(v, ratio);
			o.mixer.start(v);
			// The position is fixed point with 32 fraction bits, added up exactly so that long
			// runs do not drift from the mixer's. Ratio 2.5 gives a step of 2.5 x 2^32: frame 1
			// then blends source frames 2 and 3 half and half.
			const uint64 step = uint64(double(ratio) * 4294967296.0);
			uint64 pos = 0;
			uint32 frame = 0;
			// The uneven blocks leave remainders and add up to 1249 frames. Even at ratio 2.5 that
			// reaches only about source frame 3120 of 6000, so w[i + 1] stays in range.
			for (const uint32 block : { 333u, 8u, 7u, 600u, 1u, 300u })
			{
				o.render(block);
				for (uint32 k = 0; k < block; ++k, ++frame, pos += step)
				{
					const std::size_t i = std::size_t(pos >> 32);
					double l, r;
					if (stereo)
					{
						// The stereo blend uses the upper 24 bits of the fraction, the mono one
						// below all 32.
						const double t = double(uint32(pos) >> 8) / 16777216.0;
						l = (w[i].left + (w[i + 1].left - w[i].left) * t) / 32768.0;
						r = (w[i].right + (w[i + 1].right - w[i].right) * t) / 32768.0;
					}
					else
					{
						const double t = double(uint32(pos)) / 4294967296.0;
						l = r = mono[i] + (double(mono[i + 1]) - mono[i]) * t;
					}
					ASSERT_NEAR(o.out[2 * k], l, 2e-6) << (stereo ? "stereo" : "mono") << " ratio " << ratio << " frame " << frame;
					ASSERT_NEAR(o.out[2 * k + 1], r, 2e-6) << (stereo ? "stereo" : "mono") << " ratio " << ratio << " frame " << frame;
				}
			}
		}
}

// The eight-frame paths give the scalar loops' mix to the bit: through volume ramps, panning, loop
// wraps, a buffer's last frames and blocks that leave remainders.
TEST(Mixer, VectorAndScalarPathsMixTheSame)
{
	constexpr uint32 Frames = 5000;
	Wave stereo(Frames, 44100);
	std::vector<float> mono(Frames);
	uint32 seed = 11;
	for (uint32 i = 0; i < Frames; ++i)
	{
		seed = seed * 1664525u + 1013904223u;
		stereo[i] = { int16(seed >> 16), int16(seed & 0xFFFF) };
		mono[i] = float(int32(seed)) * (1.0f / 2147483648.0f);
	}
	struct Case
	{
		SampleFormat format;
		float ratio;
		bool loop; // loops from frame 1000 to the end, else plays once to the end
	};
	// The source runs at 44100 Hz, so a ratio is scaled by 44100 / 48000 to get the step. The
	// ratio 2 x 48000 / 44100 lands on a step of about two, the border of the fast paths, and 2.3
	// gives about 2.11, just beyond it.
	std::vector<Case> cases;
	for (const SampleFormat format : { SampleFormat::Int16Stereo, SampleFormat::FloatMono })
		for (const float ratio : { 0.5f, 0.61f, 1.0f, 1.37f, 1.999f, 2.0f * 48000.0f / 44100.0f, 2.3f })
			for (const bool loop : { true, false })
				cases.push_back({ format, ratio, loop });

	const auto render = [&](const Case& c, bool vector) {
		// The switch is not part of a mixer, so it is set before each run and has to be put back
		// after the comparison.
		SetVectorMixingForTesting(vector);
		Mixer mixer(48000, 2);
		const VoiceId v = mixer.createVoice(c.format, 44100, 4.0f, false);
		Buffer b;
		b.data = c.format == SampleFormat::FloatMono ? static_cast<const void*>(mono.data()) : stereo.data();
		b.frames = Frames;
		b.playBegin = 3;
		if (c.loop)
		{
			// No loop length is given, so the loop runs to the end of the buffer.
			b.loopBegin = 1000;
			b.loopCount = LoopInfinite;
		}
		mixer.submit(v, b);
		mixer.setFrequencyRatio(v, c.ratio);
		mixer.start(v);
		std::vector<float> all;
		uint32 turn = 0;
		// Three rounds make 5244 output frames. From ratio 1.37 on that is more source than the
		// buffer holds (5244 x 1.26 is about 6600), so those cases reach the loop's wrap or the
		// buffer's last frames.
		for (int round = 0; round < 3; ++round)
			for (const uint32 block : { 333u, 8u, 7u, 600u, 1u, 300u, 480u, 19u })
			{
				++turn;
				// The volume differs from the previous block's each time, so a ramp is under way
				// in every block.
				mixer.setVolume(v, 0.3f + 0.1f * float(turn % 7));
				// The matrix has one source channel, which fits only the mono voice.
				if (c.format == SampleFormat::FloatMono && turn % 3 == 0)
				{
					const float pan[2] = { 0.2f * float(turn % 5), 1.0f - 0.15f * float(turn % 4) };
					mixer.setOutputMatrix(v, 1, 2, pan);
				}
				std::vector<float> out(std::size_t(block) * 2, 0.25f);
				mixer.render(out.data(), block);
				all.insert(all.end(), out.begin(), out.end());
			}
		return all;
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(testing::Message() << (c.format == SampleFormat::FloatMono ? "mono" : "stereo") << " ratio " << c.ratio
											<< (c.loop ? " looping" : " once"));
		const std::vector<float> vector = render(c, true), scalar = render(c, false);
		// Restored before the first assertion that can leave the test, so later tests do not run
		// on the scalar path.
		SetVectorMixingForTesting(true);
		ASSERT_EQ(vector.size(), scalar.size());
		std::size_t differ = 0;
		// Compares the bits, not the values: 0.0 and -0.0 would count as different.
		while (differ < vector.size() && std::memcmp(&vector[differ], &scalar[differ], sizeof(float)) == 0)
			++differ;
		EXPECT_EQ(differ, vector.size()) << "first difference at sample " << differ;
		EXPECT_GT(*std::max_element(vector.begin(), vector.end()), 0.05f) << "the voice is heard";
	}
}

TEST(Mixer, GainsRampAndRouteThroughTheMatrix)
{
	Offline o;
	// A constant signal, so any change in the output comes from the gains: 16384 / 32768 is 0.5 on
	// the left, 8192 / 32768 is 0.25 on the right.
	Wave dc(48000, 48000);
	for (WaveSample& s : dc)
		s = { 16384, 8192 };
	const VoiceId v = o.mixer.createVoice(SampleFormat::Int16Stereo, 48000, 1.0f, false);
	o.mixer.submit(v, Whole(dc));
	o.mixer.start(v);
	o.render(300);
	EXPECT_FLOAT_EQ(o.out[0], 0.5f);
	EXPECT_FLOAT_EQ(o.out[1], 0.25f);

	o.mixer.setVolume(v, 0.0f);
	o.render(300);
	// Falls over a few milliseconds, monotonically, without a jump.
	EXPECT_GT(o.out[0], 0.45f);
	// 300 frames are 6.25 ms at 48 kHz, and the ramp must have come down to exactly zero by the
	// last of them.
	for (uint32 k = 1; k < 300; ++k)
		ASSERT_LE(o.out[2 * k], o.out[2 * k - 2]);
	EXPECT_EQ(o.out[2 * 299], 0.0f);

	o.mixer.setVolume(v, 1.0f);
	const float levels[2] = { 0.0f, 1.0f };
	EXPECT_TRUE(o.mixer.setChannelVolumes(v, 2, levels));
	// The number of channels must be the voice's own; a stereo voice refuses one level, and below
	// it refuses a matrix for one source channel.
	EXPECT_FALSE(o.mixer.setChannelVolumes(v, 1, levels));
	const float swap[4] = { 0.0f, 1.0f, 1.0f, 0.0f };
	EXPECT_TRUE(o.mixer.setOutputMatrix(v, 2, 2, swap));
	EXPECT_FALSE(o.mixer.setOutputMatrix(v, 1, 2, swap));
	o.mixer.setMasterVolume(0.5f);
	// Only the last frame is checked, after the ramps. The right source, 0.25 x 1.0 x 0.5, is now
	// on the left output; the right output gets the left source, whose channel volume is 0.
	o.render(600);
	EXPECT_FLOAT_EQ(o.out[2 * 599], 0.125f); // right source to the left output, halved
	EXPECT_FLOAT_EQ(o.out[2 * 599 + 1], 0.0f);
}

TEST(Mixer, LowPassFilterOnlyOnFilterVoices)
{
	Offline o;
	// Alternating full-scale frames: the highest frequency there is.
	Wave w(4800, 48000);
	for (std::size_t i = 0; i < w.size(); ++i)
		w[i] = { int16(i % 2 ? 16000 : -16000), 0 };
	// Folding in the silent right channel halves the level, hence the expected peak of 16000 /
	// 65536.
	w.mixToFloatMono();
	const VoiceId plain = o.mixer.createVoice(SampleFormat::FloatMono, 48000, 1.0f, false);
	EXPECT_FALSE(o.mixer.setFilter(plain, 0.1f, 1.0f));
	const VoiceId v = o.mixer.createVoice(SampleFormat::FloatMono, 48000, 1.0f, true);
	o.mixer.destroyVoice(plain);
	o.mixer.submit(v, Whole(w));
	o.mixer.start(v);
	o.render(200);
	EXPECT_NEAR(o.peak(), 16000.0f / 65536.0f, 1e-4f) << "open filter";
	ASSERT_TRUE(o.mixer.setFilter(v, 0.05f, 1.0f));
	o.render(1000);
	// Measured over the second half only, since the output still holds the old level while the
	// filter settles.
	float tail = 0.0f;
	for (uint32 k = 500; k < 1000; ++k)
		tail = std::max(tail, std::abs(o.out[2 * k]));
	EXPECT_LT(tail, 0.01f);
}

namespace
{
	// Hands out rising numbers on the left channel, read back as indices. It starts at 1 so that
	// its first frame can be told from silence, and the budget lets a test run it dry at a chosen
	// frame.
	class Counter : public StreamSource
	{
	public:
		uint32 pull(float* out, uint32 frames) override
		{
			// Returning fewer frames than asked for is how the source reports that it has run
			// short.
			const uint32 n = std::min(frames, budget);
			for (uint32 i = 0; i < n; ++i)
			{
				out[2 * i] = float(next++) / 32768.0f;
				out[2 * i + 1] = 0.0f;
			}
			budget -= n;
			return n;
		}
		uint32 next = 1;
		uint32 budget = 1000000;
	};
}

TEST(Mixer, StreamingVoicesPullTheirSource)
{
	Offline o;
	auto source = std::make_shared<Counter>();
	const VoiceId v = o.mixer.createStreamVoice(2, 48000, 1.0f, source);
	ASSERT_NE(v, 0u);
	EXPECT_FALSE(o.mixer.submit(v, Buffer{}));
	o.mixer.start(v);
	const std::vector<uint32> first = o.indices(100);
	EXPECT_EQ(first[0], 0u) << "one frame of latency";
	EXPECT_EQ(first[1], 1u);
	EXPECT_EQ(first[99], 99u);
	EXPECT_EQ(o.indices(3), Range(100, 3)) << "continues across blocks";
	source->budget = 10;
	// The last frame heard was 102. The budget of ten ends with 113 in place eleven, so frame 103
	// had already been pulled before the budget was cut.
	const std::vector<uint32> under = o.indices(20);
	EXPECT_EQ(under[10], 113u);
	EXPECT_EQ(under[12], 0u) << "an underrun plays silence";
	EXPECT_EQ(o.mixer.state(v).buffersQueued, 1u);
	// Three channels and a missing source are both refused with id 0.
	EXPECT_EQ(o.mixer.createStreamVoice(3, 48000, 1.0f, source), 0u);
	EXPECT_EQ(o.mixer.createStreamVoice(2, 48000, 1.0f, nullptr), 0u);
}

TEST(Mixer, VoicesComeAndGoWhileAnotherThreadRenders)
{
	Mixer mixer(48000, 2);
	std::atomic<bool> done{ false };
	std::thread device([&] {
		std::vector<float> out(2 * 256);
		while (!done.load())
			mixer.render(out.data(), 256);
	});
	for (int round = 0; round < 300; ++round)
	{
		// The buffer is freed right after the voice goes: the render thread must be done with it.
		auto w = std::make_unique<Wave>(IndexWave(2000 + round, 48000));
		const VoiceId v = mixer.createVoice(SampleFormat::Int16Stereo, 48000, 2.0f, false);
		Buffer b = Whole(*w);
		// An endless loop keeps the render thread reading the wave right up to destroyVoice(), and
		// keeps the queue count at one however the threads interleave.
		b.loopCount = LoopInfinite;
		mixer.submit(v, b);
		mixer.start(v);
		mixer.setFrequencyRatio(v, 1.5f);
		std::this_thread::yield();
		// Every third round swaps the buffer during playback, so flush() and submit() meet the
		// render thread as well.
		if (round % 3 == 0)
		{
			mixer.flush(v);
			Buffer again = Whole(*w, 10);
			again.loopCount = LoopInfinite;
			mixer.submit(v, again);
		}
		EXPECT_EQ(mixer.state(v).buffersQueued, 1u) << "a looping buffer never ends";
		mixer.destroyVoice(v);
		w.reset();
	}
	// The thread must be joined before the mixer and the flag go out of scope, as it uses both by
	// reference.
	done = true;
	device.join();
}

TEST(Spatial, PansByAzimuthAndFadesWithDistance)
{
	SpatialInput in;
	// Three units straight to the right: the left gain is zero and the right one falls to 1 / 3.
	in.emitterPosition = { 3.0f, 0.0f, 0.0f };
	SpatialResult right = CalculateSpatial(3, in);
	EXPECT_EQ(right.channels, 2u);
	EXPECT_GT(right.matrix[1], 0.3f);
	EXPECT_NEAR(right.matrix[0], 0.0f, 1e-6f);
	EXPECT_NEAR(right.matrix[1], 1.0f / 3.0f, 1e-5f) << "scaler / distance";
	in.emitterPosition = { -0.5f, 0.0f, 0.5f };
	const SpatialResult leftFront = CalculateSpatial(3, in);
	EXPECT_GT(leftFront.matrix[0], leftFront.matrix[1]);
	in.emitterPosition = { 0.0f, 0.0f, 0.5f };
	const SpatialResult front = CalculateSpatial(3, in);
	EXPECT_FLOAT_EQ(front.matrix[0], front.matrix[1]);
	EXPECT_NEAR(front.lowPassDirect, 0.875f, 1e-6f);
	EXPECT_EQ(CalculateSpatial(1, in).channels, 1u);

	// Closing in raises the pitch, moving apart lowers it.
	in.emitterPosition = { 0.0f, 0.0f, 10.0f };
	// The emitter approaches at a tenth of 343.5, the speed of sound used here, so the pitch
	// factor is 1 / 0.9, about 1.11.
	in.emitterVelocity = { 0.0f, 0.0f, -34.35f };
	EXPECT_NEAR(CalculateSpatial(3, in).doppler, 343.5f / (343.5f - 34.35f), 1e-4f);
	in.emitterVelocity = { 0.0f, 0.0f, 0.0f };
	// The listener now moves away from an emitter at rest, so the factor drops below 1.
	in.listenerVelocity = { 0.0f, 0.0f, -34.35f };
	EXPECT_LT(CalculateSpatial(3, in).doppler, 1.0f);
	// Far faster than sound: the factor must still be a finite number that a voice's ratio could
	// be worked out from.
	in.listenerVelocity = { 0.0f, 0.0f, 1e6f };
	EXPECT_TRUE(std::isfinite(CalculateSpatial(3, in).doppler));
}
