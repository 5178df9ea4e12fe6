#pragma once
#include "Wave.hpp"

namespace tvl
{
	class IReader;
	class IWriter;

	// The WAV writer's sample format.
	enum class WAVSampleFormat : int32
	{
		PCM8 = 0,
		PCM16 = 1,
		Float32 = 2,
	};

	// The engine's own audio readers and writers. Readers return an empty Wave on failure, writers false;
	// none of them throws.
	namespace WaveCodec
	{
		// From the start of a RIFF WAVE file: 8, 16 or 24-bit PCM or 32-bit float, mono or stereo.
		Wave ReadWAV(IReader& reader);
		bool WriteWAV(const Wave& wave, IWriter& writer, WAVSampleFormat format);

		Wave DecodeOgg(IReader& reader);
		// Variable bit rate at quality / 100 (0 gives -0.1).
		bool EncodeOgg(const Wave& wave, IWriter& writer, int32 quality);

		// The base quality handed to the Vorbis encoder.
		constexpr float OggBaseQuality(int32 quality) { return quality == 0 ? -0.1f : float(quality) * 0.01f; }
		// Test hook: sees the frame count of every block handed to the Vorbis analysis, the closing 0 included.
		extern void (*OggBlockObserver)(int32 frames);

		// A reader, decoder or writer that gave up for want of memory notes it on its thread, so that the load
		// or save that called it names its file in the line; taking the note clears it.
		void NoteOutOfMemory() noexcept;
		bool TakeOutOfMemoryNote() noexcept;
	}
}
