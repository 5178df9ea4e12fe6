/*
 * Checks the engine's FFT against answers found another way. Random input of seven sizes, 256 to
 * 16384 points, is compared bin by bin with a directly computed transform; a sine and a constant
 * must land in bins worked out by hand; a wrong count, an unknown size or a missing init must give
 * one fixed empty result. The windowing of whole waves is then tested through analyze itself,
 * which the earlier tests cover.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>
#include <Engine/Audio/CFFT.hpp>
#include <Engine/Audio/Wave.hpp>

using namespace tvl;

namespace
{
	class FFTTest : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(fft.init()); }
		CFFT fft;
	};

	// Direct sums in double precision, scaled by 2/n so that a sine of amplitude 0.5 centred on a
	// bin reads 0.5. The twiddle index wraps with a mask, so the length must be a power of two.
	std::vector<double> NaiveMagnitudes(const std::vector<float>& x)
	{
		const std::size_t n = x.size();
		std::vector<std::complex<double>> w(n);
		for (std::size_t j = 0; j < n; ++j)
			w[j] = std::polar(1.0, -2.0 * std::numbers::pi * double(j) / double(n));
		std::vector<double> m(n);
		for (std::size_t k = 0; k < n; ++k)
		{
			double re = 0.0, im = 0.0;
			for (std::size_t t = 0, j = 0; t < n; ++t, j = (j + k) & (n - 1))
				re += double(x[t]) * w[j].real(), im += double(x[t]) * w[j].imag();
			m[k] = 2.0 * std::hypot(re, im) / double(n);
		}
		return m;
	}

	void ExpectEmpty(const FFTResult& r)
	{
		EXPECT_EQ(r.length, 0u);
		EXPECT_EQ(r.sampleRate, 44100u);
		// This is 44100 / 8192, whatever rate the refused call passed.
		EXPECT_DOUBLE_EQ(r.resolution, 5.38330078125);
		EXPECT_EQ(r.buffer, nullptr);
	}
}

TEST_F(FFTTest, EverySizeMatchesADirectTransform)
{
	std::mt19937 random(7);
	std::uniform_real_distribution<float> value(-1.0f, 1.0f);
	for (uint32 n = 0; n <= 6; ++n)
	{
		const uint32 points = 256u << n;
		std::vector<float> x(points);
		for (float& v : x)
			v = value(random);
		const std::vector<double> expected = NaiveMagnitudes(x);
		const FFTResult r = fft.analyze(x.data(), points, 48000, FFTSampleLength(n));
		ASSERT_NE(r.buffer, nullptr) << points;
		EXPECT_EQ(r.length, points / 2);
		EXPECT_EQ(r.sampleRate, 48000u);
		EXPECT_DOUBLE_EQ(r.resolution, 48000.0 / points);
		double worst = 0.0, peak = 0.0;
		for (uint32 k = 0; k < points; ++k)
		{
			worst = std::max(worst, std::abs(double(r.buffer[k]) - expected[k]));
			peak = std::max(peak, expected[k]);
		}
		EXPECT_LT(worst, 1e-4 * peak) << points << " points";
	}
}

TEST_F(FFTTest, ToneAndConstantLandInTheirBins)
{
	std::vector<float> tone(4096);
	for (std::size_t t = 0; t < tone.size(); ++t)
		tone[t] = float(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * double(t) / 44100.0));
	const FFTResult r = fft.analyze(tone.data(), 4096, 44100, FFTSampleLength::SL4K);
	const auto peak = std::max_element(r.buffer, r.buffer + r.length) - r.buffer;
	// Bins are 44100 / 4096 = 10.77 Hz apart, so 1000 Hz falls at 92.9; lying off the bin centre
	// it leaks a little, hence the wide tolerance below.
	EXPECT_EQ(peak, 93);
	EXPECT_NEAR(r.buffer[peak], 0.5, 0.15);

	const std::vector<float> constant(256, 0.25f);
	const FFTResult c = fft.analyze(constant.data(), 256, 44100, FFTSampleLength::SL256);
	// The 2/n scale also applies to bin 0, so a constant 0.25 reads as 0.5.
	EXPECT_NEAR(c.buffer[0], 0.5f, 1e-6f);
	for (uint32 k = 1; k < 256; ++k)
		ASSERT_NEAR(c.buffer[k], 0.0f, 1e-6f) << k;
}

TEST_F(FFTTest, WrongCountOrSizeGivesTheEmptyResult)
{
	const std::vector<float> x(1000, 0.1f);
	ExpectEmpty(fft.analyze(x.data(), 1000, 44100, FFTSampleLength::SL1K));
	ExpectEmpty(fft.analyze(x.data(), 256, 44100, FFTSampleLength(7)));
	ExpectEmpty(fft.analyzeWave(Wave(1000, 22050), 500, FFTSampleLength(9)));
	CFFT uninitialised;
	ExpectEmpty(uninitialised.analyze(x.data(), 256, 44100, FFTSampleLength::SL256));
}

// The window of analyzeWave is compared with analyze on the frames expected in it.
TEST_F(FFTTest, WaveWindowStartsBeforeThePositionAndPadsTheEnd)
{
	Wave wave(1100, 22050);
	std::mt19937 random(3);
	for (WaveSample& s : wave)
		s = { int16(random()), int16(random()) };
	const auto framesAsFloats = [&](std::size_t first, std::size_t count) {
		std::vector<float> x(256, 0.0f);
		for (std::size_t i = 0; i < count; ++i)
			x[i] = float(wave[first + i].left + wave[first + i].right) / 65536.0f;
		return x;
	};
	struct Case { uint32 position; std::size_t first, count; };
	// From position 1000 the window covers frames 743 to 998. Position 100 would start before the
	// wave and is clamped to 0, 1300 finds 57 frames up to the end at 1100 and zeros after them,
	// and 5000 finds none.
	for (const Case c : { Case{ 100, 0, 256 }, Case{ 1000, 743, 256 }, Case{ 1300, 1043, 57 }, Case{ 5000, 0, 0 } })
	{
		const std::vector<float> x = framesAsFloats(c.first, c.count);
		const float* direct = fft.analyze(x.data(), 256, 22050, FFTSampleLength::SL256).buffer;
		// Copied out before the next transform, so the comparison does not depend on that buffer
		// staying unchanged.
		const std::vector<float> expected(direct, direct + 256);
		const FFTResult r = fft.analyzeWave(wave, c.position, FFTSampleLength::SL256);
		ASSERT_EQ(r.sampleRate, 22050u);
		for (uint32 k = 0; k < 256; ++k)
			ASSERT_FLOAT_EQ(r.buffer[k], expected[k]) << "position " << c.position << " bin " << k;
	}
}
