#pragma once
#include "ITovelSound.hpp"
#include "Wave.hpp"
#include "../Foundation/Optional.hpp"
#include "../Core/TovelHandle.hpp"

namespace tvl
{
	// The loop given at creation: SoundLoop(false) plays once, SoundLoop(true) loops the whole sound.
	// With both seconds set they win over the sample positions.
	struct SoundLoop
	{
		uint32 beginSample = 0;
		uint32 endSample = 0;
		Optional<double> beginSec;
		Optional<double> endSec;
		bool loop = false;

		SoundLoop() = default;
		SoundLoop(bool loop) : loop(loop) {}
	};

	struct SoundHandle
	{
		static void Release(uint32 id);
	};

	namespace detail
	{
		// The line of a sound that memory cannot hold, naming its length.
		void LogSoundOutOfMemory(std::size_t frames) noexcept;
	}

	// The application's handle to one sound; copies share it. A failed creation holds the Null sound
	// (0.5 s of 440 Hz), so every operation stays valid.
	class Sound : public HandleHolder<SoundHandle>
	{
	public:
		using Handle = SoundHandle;
		// kind 1 makes a 3D sound.
		static constexpr uint32 Kind3D = 1;

		Sound() = default;
		explicit Sound(const Wave& wave, const SoundLoop& loop = SoundLoop(false), uint32 kind = 0, double maxSpeed = 2.0);
		explicit Sound(const String& path, const SoundLoop& loop = SoundLoop(false), uint32 kind = 0, double maxSpeed = 2.0);
		virtual ~Sound() = default;

		bool play(double fadeMs = 0.0) const;
		void pause(double fadeMs = 0.0) const;
		void stop(double fadeMs = 0.0) const;
		bool isPlaying() const;

		bool playMulti(double volume = 1.0) const { return playMulti(volume, volume); }
		bool playMulti(double left, double right, double speed = 1.0) const;
		bool playMulti3D(const SoundEmitter& emitter, const SoundListener& listener) const;
		void pauseMulti() const;
		void resumeMulti() const;
		void stopMulti() const;
		bool set3D(const SoundEmitter& emitter, const SoundListener& listener) const;

		void setLoop(bool loop) const;
		// With loop on, an end of 0 means the end of the sound.
		void setLoop(bool loop, uint32 beginSample, uint32 endSample) const;
		void setLoopBySec(bool loop, double beginSec, double endSec) const;
		bool isLoop() const;

		void setVolume(double volume) const { setVolume(volume, volume); }
		void setVolume(double left, double right) const;
		void setSpeed(double speed) const;
		double getSpeed() const;

		uint64 lengthSample() const;
		uint64 posSample() const;
		void setPosSample(uint32 pos) const;
		const Wave& getWave() const;
	};
}
