#pragma once
#include "ITovelWave.hpp"
#include "../../Platform/Library/SharedLibrary.hpp"

namespace tvl
{
	// Tempo, pitch and rate changes through SoundTouch, loaded at run time; start-up needs it.
	class CWave final : public ITovelWave
	{
	public:
		bool init() override;
		uint32 processStream(SoundTouchInstance& holder, const WaveSample* input, uint32 inputFrames, WaveSample* output,
			uint32 outputCapacity, double tempo, double pitchSemitones) override;
		void changeTempoPitch(const Wave& source, Wave& result, uint32 newRate, double tempo, double pitchSemitones, bool quickSeek) override;
		const SoundTouchAPI& getSoundTouchAPI() const override { return m_api; }

	private:
		platform::SharedLibrary m_library;
		SoundTouchAPI m_api;
	};
}
