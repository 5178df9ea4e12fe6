#pragma once
#include <memory>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "Wave.hpp"

namespace tvl::platform::audio
{
	class Mixer;
}

namespace tvl
{
	struct SoundVolume
	{
		double left = 1.0;
		double right = 1.0;
		constexpr bool operator==(const SoundVolume&) const = default;
	};

	struct SoundSpeedRange
	{
		double min = 0.0;
		double max = 0.0;
	};

	struct SoundLoopRange
	{
		uint32 begin = 0;
		uint32 end = 0;
		constexpr bool operator==(const SoundLoopRange&) const = default;
	};

	// A sound source placed in the listener's space (front +z, up +y).
	struct SoundEmitter
	{
		Vec3 position;
		Vec3 velocity;
		double curveDistanceScaler = 1.0;
		double dopplerScaler = 1.0;
	};

	struct SoundListener
	{
		Vec3 position;
		Vec3 velocity;
	};

	// The sound table and its voices. Every operation locks the component; IDs come from create.
	class ITovelSound
	{
	public:
		static ITovelSound* Create();

		virtual ~ITovelSound() = default;
		virtual bool init() = 0;
		// 0 on failure. A spatial sound keeps its Wave as float mono.
		virtual uint32 create(const Wave& wave, double maxSpeed, bool spatial) = 0;
		virtual void release(uint32 id) = 0;
		// A fade of 0 or less means none.
		virtual bool play(uint32 id, double fadeMs) = 0;
		virtual void pause(uint32 id, double fadeMs) = 0;
		virtual void stop(uint32 id, double fadeMs) = 0;
		virtual bool isPlaying(uint32 id) = 0;
		virtual void setLoop(uint32 id, bool loop, uint32 beginSample, uint32 endSample) = 0;
		virtual void setPosSample(uint32 id, uint32 pos) = 0;
		virtual uint64 posSample(uint32 id) = 0;
		virtual void setVolume(uint32 id, const SoundVolume& volume) = 0;
		virtual SoundVolume getVolume(uint32 id) = 0;
		virtual void setSpeed(uint32 id, double speed) = 0;
		virtual double getSpeed(uint32 id) = 0;
		virtual SoundSpeedRange getSpeedRange(uint32 id) = 0;
		// Valid until the sound is released.
		virtual const Wave& getWave(uint32 id) = 0;
		virtual bool isLoop(uint32 id) = 0;
		virtual SoundLoopRange getLoopRange(uint32 id) = 0;
		virtual bool playMulti3D(uint32 id, const SoundEmitter& emitter, const SoundListener& listener) = 0;
		virtual bool playMulti(uint32 id, const SoundVolume& volume, double speed) = 0;
		virtual void pauseMulti(uint32 id) = 0;
		virtual void resumeMulti(uint32 id) = 0;
		virtual void stopMulti(uint32 id) = 0;
		virtual bool set3D(uint32 id, const SoundEmitter& emitter, const SoundListener& listener) = 0;
		virtual bool isSpatial(uint32 id) = 0;
		virtual bool readSamples(uint32 id, uint32 offset, WaveSample* destination, uint32 count) = 0;
		virtual void setMasterVolume(double volume) = 0;
		virtual double getMasterVolume() = 0;
		// One tick of every sound's requests; false once the component is shutting down.
		virtual bool update() = 0;
		// What streaming voices (MIDI, video sound) join; shared so that they may outlive the component.
		// Null before init or without a device.
		virtual std::shared_ptr<platform::audio::Mixer> sharedMixer() = 0;
	};
}
