#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/ByteArray.hpp"
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	// Standard MIDI File playback on the General MIDI synthesiser, one playback at a time.
	class ITovelMidi
	{
	public:
		static ITovelMidi* Create();

		virtual ~ITovelMidi() = default;
		virtual bool open() = 0;
		virtual bool load(const String& path) = 0;
		virtual bool play(bool loop) = 0;
		virtual bool pause() = 0;
		// Pauses and rewinds to the start.
		virtual bool stop() = 0;
		virtual void close() = 0;
		virtual bool isPlaying() = 0;
		virtual double ticksToMillisec(uint32 ticks) = 0;
		// The volume once after each change (and after load).
		virtual Optional<double> takeVolumeChange() = 0;
		virtual void setVolume(double volume) = 0;
		virtual double getVolume() = 0;
		virtual void setSpeed(double speed) = 0;
		virtual double getSpeed() = 0;
		virtual double lengthMillisec() = 0;
		virtual double getPosition() = 0;
		// Takes effect at the next resume.
		virtual void setPosition(double ms) = 0;
		virtual bool isPaused() = 0;
		// One message sent directly; refused while a file is loaded.
		virtual bool sendLongMessage(const ByteArray& bytes) = 0;
	};
}
