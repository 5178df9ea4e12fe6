#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// MIDI output: a General MIDI synthesiser rendered into the engine's mixer as a streaming voice.
namespace tvl::platform::audio
{
	class Mixer;

	// Where MIDI messages go. Calls may come from any thread.
	class MidiOut
	{
	public:
		virtual ~MidiOut() = default;
		// status | data1 << 8 | data2 << 16.
		virtual bool shortMessage(std::uint32_t packed) = 0;
		// A whole system-exclusive message, F0 .. F7.
		virtual bool longMessage(const std::uint8_t* bytes, std::size_t size) = 0;
	};

	enum class MidiOpenError
	{
		None,
		NoDevice,  // no mixer or no SoundFont file
		NoMemory,  // the synthesiser could not be created
		NoPort,    // the SoundFont did not load
	};

	// The SoundFont the synthesiser loads: Debian's General MIDI default.
	std::string DefaultSoundFont();
	// A synthesiser joined to the mixer, which it keeps alive; empty with the reason on failure.
	std::unique_ptr<MidiOut> OpenSynth(std::shared_ptr<Mixer> mixer, const std::string& soundFont, MidiOpenError& error);
}
