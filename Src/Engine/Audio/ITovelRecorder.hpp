#pragma once
#include "../Core/EngineFwd.hpp"
#include "Wave.hpp"

namespace tvl
{
	// Records 16-bit stereo from an input device into one buffer of fixed length, which it fills once.
	class ITovelRecorder
	{
	public:
		static ITovelRecorder* Create();

		virtual ~ITovelRecorder() = default;
		virtual bool open(uint32 deviceId) = 0;
		// rateFlag is one of the rate bits 0x8 (11025 Hz), 0x80, 0x800 (44100 Hz), 0x8000 or 0x80000 (96000 Hz).
		virtual bool setBuffer(uint32 rateFlag, uint32 frames) = 0;
		// Device 0 and ten seconds at 44100 Hz unless chosen before.
		virtual bool start() = 0;
		virtual void stop() = 0;
		virtual uint32 posSample() = 0;
		// Frames at or after posSample may still change while recording.
		virtual const Wave& getWave() = 0;
		virtual bool isFull() = 0;
		// Clears the buffer and records it again from the start.
		virtual bool restart() = 0;
		// Levels 0..1 of the last seconds recorded (0.01 to 1).
		virtual double peakLevel(double seconds) = 0;
		virtual double meanLevel(double seconds) = 0;
	};
}
