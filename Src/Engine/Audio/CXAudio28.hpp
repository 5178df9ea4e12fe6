/*
 * Keeps a table of sounds by ID, each with its samples, one main voice and a queue of extra
 * one-shot voices, and plays them all through one mixer. The public methods take an ID and work on
 * the entry behind it, while play, pause and stop are held there as a request, a phase and a fade
 * factor. Ticks from the update thread, or from a test calling update() itself, carry those
 * requests forward. Callers and that thread share the table, so the component's mutex guards it.
 */
#pragma once
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include "ITovelSound.hpp"
#include "../Foundation/Stopwatch.hpp"
#include "../Core/HandleManager.hpp"
#include "../../Platform/Audio/AudioDevice.hpp"
#include "../../Platform/Audio/Mixer.hpp"

namespace tvl
{
	// Each action is an even value and its fading variant the next odd one, so Pause is 2 and
	// PauseFadeOut 3.
	enum class SoundRequest : int32
	{
		Play = 0,
		PlayFadeIn = 1,
		Pause = 2,
		PauseFadeOut = 3,
		Stop = 4,
		StopFadeOut = 5,
	};

	enum class RequestPhase : int32
	{
		Pending = 0,
		Fading = 1,
		Applied = 2,
		Finished = 3,
	};

	// The sound component on the engine's own mixer: one table of sounds, each with its whole Wave as one
	// buffer, and an update thread that carries out play, pause and stop requests every 20 ms.
	class CXAudio28 final : public ITovelSound
	{
	public:
		CXAudio28() = default;
		~CXAudio28() override;

		// Tests: init then builds the mixer at this rate with no device and no update thread;
		// the test calls update() and renders the mixer itself.
		void useOfflineMixer(uint32 rate);
		// Borrowed pointer, null until a mixer exists; a caller that must keep the mixer alive
		// takes sharedMixer() instead.
		platform::audio::Mixer* mixer() { return m_mixer.get(); }
		std::shared_ptr<platform::audio::Mixer> sharedMixer() override { return m_mixer; }
		uint32 channelMask() const { return m_channelMask; }

		bool init() override;
		uint32 create(const Wave& wave, double maxSpeed, bool spatial) override;
		void release(uint32 id) override;
		bool play(uint32 id, double fadeMs) override;
		void pause(uint32 id, double fadeMs) override;
		void stop(uint32 id, double fadeMs) override;
		bool isPlaying(uint32 id) override;
		void setLoop(uint32 id, bool loop, uint32 beginSample, uint32 endSample) override;
		void setPosSample(uint32 id, uint32 pos) override;
		uint64 posSample(uint32 id) override;
		void setVolume(uint32 id, const SoundVolume& volume) override;
		SoundVolume getVolume(uint32 id) override;
		void setSpeed(uint32 id, double speed) override;
		double getSpeed(uint32 id) override;
		SoundSpeedRange getSpeedRange(uint32 id) override;
		const Wave& getWave(uint32 id) override;
		bool isLoop(uint32 id) override;
		SoundLoopRange getLoopRange(uint32 id) override;
		bool playMulti3D(uint32 id, const SoundEmitter& emitter, const SoundListener& listener) override;
		bool playMulti(uint32 id, const SoundVolume& volume, double speed) override;
		void pauseMulti(uint32 id) override;
		void resumeMulti(uint32 id) override;
		void stopMulti(uint32 id) override;
		bool set3D(uint32 id, const SoundEmitter& emitter, const SoundListener& listener) override;
		bool isSpatial(uint32 id) override;
		bool readSamples(uint32 id, uint32 offset, WaveSample* destination, uint32 count) override;
		void setMasterVolume(double volume) override;
		double getMasterVolume() override;
		bool update() override;

		// Test view of a sound's request state and fade factor.
		struct RequestView
		{
			SoundRequest request;
			RequestPhase phase;
			double factor;
		};
		// Returns a copy, so the values stay as they were when later ticks move the request on.
		RequestView requestState(uint32 id);
		std::size_t oneShotCount(uint32 id);

		// One mixer voice and the settings mirrored from it.
		struct SourceVoice
		{
			// Not owned: the mixer must outlive the voice. A default-made voice has null here, and
			// state() and hasBuffer() dereference it unchecked.
			platform::audio::Mixer* mixer = nullptr;
			platform::audio::VoiceId id = 0;
			uint32 channels = 2;
			uint64 playedBase = 0;
			uint64 playedOffset = 0;
			double volumeLeft = 1.0;
			double volumeRight = 1.0;
			double speed = 1.0;
			// The default range runs from ten octaves down (2 to the power -10) to one octave up.
			double minSpeed = 1.0 / 1024.0;
			double maxSpeed = 2.0;
			bool playing = false;

			SourceVoice() = default;
			// The member defaults run first, so the assignment sees a target with no mixer and
			// nothing to release. Declaring the moves also removes copying, which leaves each
			// voice ID with one owner.
			SourceVoice(SourceVoice&& o) noexcept { *this = std::move(o); }
			SourceVoice& operator=(SourceVoice&& o) noexcept;
			~SourceVoice();

			platform::audio::VoiceState state() const { return mixer->state(id); }
			bool hasBuffer() const { return state().buffersQueued > 0; }
			void start();
			void stop();
			bool setChannelVolumes(double left, double right);
		};

		struct SoundData
		{
			// Declared ahead of the voices so that it is destroyed after them.
			Wave wave;
			SourceVoice voice;
			std::deque<SourceVoice> oneShots; // destroyed before the main voice
			uint32 loopBegin = 0;
			uint32 loopEnd = 0;
			bool loop = false;
			bool created = false;
			bool spatial = false;
			Stopwatch stopwatch;
			double fadeMs = 0.0;
			double factor = 0.0;
			RequestPhase phase = RequestPhase::Pending;
			// With the defaults above, a fresh entry reads as a Stop still pending at factor 0.
			SoundRequest request = SoundRequest::Stop;
			bool rewindPending = false;
		};

	private:
		// The returned pointer shares ownership, so the entry stays alive for its holder even if
		// the table drops it meanwhile.
		std::shared_ptr<SoundData> find(uint32 id) const;
		std::shared_ptr<SoundData> build(const Wave& wave, double maxSpeed, bool spatial);
		platform::audio::Buffer playbackBuffer(const SoundData& d, uint32 playBegin) const;
		void accept(SoundData& d, SoundRequest r, double fadeMs);
		void tick(SoundData& d);
		void setFactor(SoundData& d, double x, bool force = false);
		void startMain(SoundData& d);
		void seek(SoundData& d, uint32 pos);
		uint64 position(SoundData& d);
		void prune(SoundData& d);
		bool newOneShot(SoundData& d, double maxSpeed);
		bool applySpatial(SoundData& d, SourceVoice& v, const SoundEmitter& emitter, const SoundListener& listener);

		// Declared before m_table and thus destroyed after it; moving it below would let the mixer
		// go while voices still point to it.
		std::shared_ptr<platform::audio::Mixer> m_mixer;
		platform::audio::AudioDevice m_device;
		uint32 m_channelMask = 0;
		HandleManager<SoundData> m_table{ u"Sound" };
		double m_masterVolume = 1.0;
		// Not recursive: code holding it must not call a method that locks it again.
		std::mutex m_mutex;
		// Must be joined before the members are destroyed, since destroying a joinable std::thread
		// terminates the program.
		std::thread m_thread;
		std::atomic<bool> m_running{ true };
		bool m_offline = false;
		uint32 m_offlineRate = 48000;
	};
}
