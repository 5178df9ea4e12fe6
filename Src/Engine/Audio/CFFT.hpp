#pragma once
#include <vector>
#include "ITovelFFT.hpp"

namespace tvl
{
	// Radix-4 decimation in frequency over split real and imaginary arrays (a radix-2 stage ends the odd
	// sizes), with every table computed once at init.
	class CFFT final : public ITovelFFT
	{
	public:
		static constexpr uint32 MinPoints = 256;
		static constexpr uint32 MaxPoints = 16384;

		bool init() override;
		FFTResult analyze(const float* samples, uint32 count, uint32 sampleRate, FFTSampleLength n) override;
		FFTResult analyzeWave(const Wave& wave, uint32 position, FFTSampleLength n) override;
		FFTResult analyzeSound(const Sound& sound, FFTSampleLength n) override;

	private:
		// Transforms the first points values of m_re and writes the magnitudes to m_out.
		FFTResult transform(uint32 points, uint32 sampleRate);
		void radix4Stage(uint32 points, uint32 size);
		const float* twiddles(uint32 size) const;

		// Per stage size M = 8..16384: cos and -sin of 2 pi j k / M for k = 1, 2, 3 and j < M / 4.
		std::vector<float> m_twiddles;
		// Per transform size: where each frequency lands after the stages.
		std::vector<uint16> m_order;
		std::vector<float> m_re, m_im, m_out;
	};
}
