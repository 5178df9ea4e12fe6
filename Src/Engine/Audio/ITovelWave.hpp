#pragma once
#include "../Core/EngineFwd.hpp"
#include "Wave.hpp"

namespace tvl
{
	// The tempo and pitch library's entry points, for callers that drive an instance themselves.
	// Samples are interleaved 16-bit stereo frames; counts are in frames.
	struct SoundTouchAPI
	{
		void* (*createInstance)() = nullptr;
		void (*destroyInstance)(void* instance) = nullptr;
		void (*setRate)(void* instance, float rate) = nullptr;
		void (*setTempo)(void* instance, float tempo) = nullptr;
		void (*setPitchSemiTones)(void* instance, float semitones) = nullptr;
		void (*setChannels)(void* instance, unsigned channels) = nullptr;
		void (*setSampleRate)(void* instance, unsigned rate) = nullptr;
		void (*putSamples)(void* instance, const short* samples, unsigned frames) = nullptr;
		int (*setSetting)(void* instance, int id, int value) = nullptr;
		int (*getSetting)(void* instance, int id) = nullptr;
		unsigned (*numUnprocessedSamples)(void* instance) = nullptr;
		unsigned (*receiveSamples)(void* instance, short* out, unsigned maxFrames) = nullptr;
		unsigned (*numSamples)(void* instance) = nullptr;
		int (*isEmpty)(void* instance) = nullptr;
	};

	// Owns one instance made through the table.
	class SoundTouchInstance
	{
	public:
		SoundTouchInstance() = default;
		explicit SoundTouchInstance(const SoundTouchAPI& api) : m_api(&api), m_handle(api.createInstance ? api.createInstance() : nullptr) {}
		~SoundTouchInstance()
		{
			if (m_handle)
				m_api->destroyInstance(m_handle);
		}
		SoundTouchInstance(const SoundTouchInstance&) = delete;
		SoundTouchInstance& operator=(const SoundTouchInstance&) = delete;

		void* handle() const { return m_handle; }
		const SoundTouchAPI* api() const { return m_api; }

	private:
		const SoundTouchAPI* m_api = nullptr;
		void* m_handle = nullptr;
	};

	class ITovelWave
	{
	public:
		static ITovelWave* Create();

		virtual ~ITovelWave() = default;
		virtual bool init() = 0;
		// Tempo is clamped to 0.1..10. Returns the frames written to output.
		virtual uint32 processStream(SoundTouchInstance& holder, const WaveSample* input, uint32 inputFrames, WaveSample* output,
			uint32 outputCapacity, double tempo, double pitchSemitones) = 0;
		// newRate 0 keeps the source's rate; a tempo outside 0.1..10 is ignored.
		virtual void changeTempoPitch(const Wave& source, Wave& result, uint32 newRate, double tempo, double pitchSemitones, bool quickSeek) = 0;
		virtual const SoundTouchAPI& getSoundTouchAPI() const = 0;
	};
}
