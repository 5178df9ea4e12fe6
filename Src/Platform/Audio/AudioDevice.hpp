#pragma once
#include <cstdint>
#include <string>

namespace tvl::platform::audio
{
	class Mixer;

	// The default playback device through SDL audio, pulling interleaved float frames from a mixer.
	// Which driver SDL uses follows SDL_AUDIODRIVER (dummy and disk serve machines without a sound card).
	class AudioDevice
	{
	public:
		AudioDevice() = default;
		~AudioDevice();
		AudioDevice(const AudioDevice&) = delete;
		AudioDevice& operator=(const AudioDevice&) = delete;

		// Opens stereo float output at the device's preferred rate (48000 when it has none).
		bool open();
		// The mixer must be built for rate() and channels() and outlive the device; playback starts here.
		void start(Mixer* mixer);
		void close();

		bool isOpen() const { return m_device != 0; }
		std::uint32_t rate() const { return m_rate; }
		std::uint32_t channels() const { return m_channels; }
		// SDL's reason for the last failure.
		const std::string& error() const { return m_error; }
		// The SDL driver in use ("pulseaudio", "alsa", "dummy", "disk", ...).
		std::string driverName() const;

	private:
		static void Callback(void* self, std::uint8_t* stream, int bytes);

		std::uint32_t m_device = 0;
		std::uint32_t m_rate = 0;
		std::uint32_t m_channels = 0;
		Mixer* m_mixer = nullptr;
		bool m_subsystem = false;
		std::string m_error;
	};
}
