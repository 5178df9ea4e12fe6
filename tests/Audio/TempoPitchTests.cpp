#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <Engine/Audio/CWave.hpp>
#include "AudioTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	class TempoPitch : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(wave.init()); }
		CWave wave;
		const Wave tone = Tone(1000.0, 1.0, 44100);
	};
}

// The whole sound comes out: source frames x the length factor, with the tone running to the end,
// not cut short by what the processor holds back.
TEST_F(TempoPitch, TempoRateAndPitchOfAWholeWave)
{
	struct Case
	{
		const char* name;
		uint32 newRate;
		double tempo, pitch;
		bool quickSeek;
		std::size_t frames;
		uint32 rate;
		double hz;
	};
	const Case cases[] = {
		{ "tempo 2", 0, 2.0, 0.0, false, 22050, 44100, 1000.0 },
		{ "rate 22050 keeps the pitch", 22050, 1.0, 0.0, true, 22050, 22050, 1000.0 },
		{ "an octave up", 0, 1.0, 12.0, false, 44100, 44100, 2000.0 },
		{ "tempo 0.5 at 48000", 48000, 0.5, 0.0, false, 96000, 48000, 1000.0 },
		{ "tempo 20 is ignored", 0, 20.0, 0.0, false, 44100, 44100, 1000.0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		Wave result(3, 8000);
		wave.changeTempoPitch(tone, result, c.newRate, c.tempo, c.pitch, c.quickSeek);
		EXPECT_EQ(result.samplingRate(), c.rate);
		ASSERT_EQ(result.size(), c.frames);
		EXPECT_NEAR(PeakFrequency(LeftOf(result), double(c.rate)), c.hz, 15.0);
		// The stretcher places its sequences by its own timing, so the tone may end a little before
		// the last frame; it must not end a latency's worth before it.
		std::size_t lastLoud = 0;
		for (std::size_t i = 0; i < result.size(); ++i)
			if (std::abs(result[i].left) > 8000)
				lastLoud = i;
		EXPECT_GE(lastLoud + c.rate * 3 / 100, result.size()) << "the tone runs to within 30 ms of the end";
	}

	Wave kept(7, 8000);
	wave.changeTempoPitch(Wave(), kept, 3000, 2.0, 0.0, false);
	EXPECT_EQ(kept.size(), 7u);
	EXPECT_EQ(kept.samplingRate(), 4000u);
}

TEST_F(TempoPitch, StreamingStepClampsTheTempo)
{
	SoundTouchInstance empty;
	std::vector<WaveSample> out(44100);
	EXPECT_EQ(wave.processStream(empty, tone.data(), 4096, out.data(), 4096, 1.0, 0.0), 0u);

	const auto stream = [&](double tempo) {
		SoundTouchInstance st(wave.getSoundTouchAPI());
		const SoundTouchAPI& api = wave.getSoundTouchAPI();
		api.setSampleRate(st.handle(), 44100);
		api.setChannels(st.handle(), 2);
		return wave.processStream(st, tone.data(), uint32(tone.size()), out.data(), uint32(out.size()), tempo, 0.0);
	};
	const uint32 fastest = stream(10.0);
	EXPECT_GT(fastest, 2000u);
	EXPECT_LT(fastest, 4410u);
	EXPECT_EQ(stream(20.0), fastest);
	EXPECT_EQ(stream(0.05), stream(0.1));
}
