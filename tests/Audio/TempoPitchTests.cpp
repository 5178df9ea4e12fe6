#include <gtest/gtest.h>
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

TEST_F(TempoPitch, TempoRateAndPitchOfAWholeWave)
{
	Wave result;
	wave.changeTempoPitch(tone, result, 0, 2.0, 0.0, false);
	EXPECT_EQ(result.samplingRate(), 44100u);
	EXPECT_GT(result.size(), 18000u) << "about half, less the processor's latency";
	EXPECT_LE(result.size(), 22050u);
	EXPECT_NEAR(PeakFrequency(LeftOf(result), 44100.0), 1000.0, 10.0);

	wave.changeTempoPitch(tone, result, 22050, 1.0, 0.0, true);
	EXPECT_EQ(result.samplingRate(), 22050u);
	EXPECT_GT(result.size(), 18000u);
	EXPECT_LE(result.size(), 22050u);
	EXPECT_NEAR(PeakFrequency(LeftOf(result), 22050.0), 1000.0, 10.0) << "the pitch stays";

	wave.changeTempoPitch(tone, result, 0, 1.0, 12.0, false);
	EXPECT_NEAR(PeakFrequency(LeftOf(result), 44100.0), 2000.0, 15.0);

	// Out of range, the tempo is left as it is.
	wave.changeTempoPitch(tone, result, 0, 20.0, 0.0, false);
	EXPECT_GT(result.size(), 38000u);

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
