#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class Wave;
	class Sound;

	// N = 256 << value points.
	enum class FFTSampleLength : uint32
	{
		SL256 = 0,
		SL512 = 1,
		SL1K = 2,
		SL2K = 3,
		SL4K = 4,
		SL8K = 5,
		SL16K = 6,
	};

	struct FFTResult
	{
		double resolution = 44100.0 / 8192.0; // Hz per bin
		uint32 length = 0;                    // bins offered, N / 2
		uint32 sampleRate = 44100;
		// N magnitudes 2|X[k]|/N in natural order; owned by the component, overwritten by the next analysis.
		const float* buffer = nullptr;
	};

	// Magnitude spectra; one shared work area, so analyses must not run on several threads at once.
	class ITovelFFT
	{
	public:
		static ITovelFFT* Create();

		virtual ~ITovelFFT() = default;
		virtual bool init() = 0;
		// count must be N.
		virtual FFTResult analyze(const float* samples, uint32 count, uint32 sampleRate, FFTSampleLength n) = 0;
		// The N frames starting N + 1 frames before position, zero-padded past the end.
		virtual FFTResult analyzeWave(const Wave& wave, uint32 position, FFTSampleLength n) = 0;
		// The window around the sound's play position.
		virtual FFTResult analyzeSound(const Sound& sound, FFTSampleLength n) = 0;
	};
}
