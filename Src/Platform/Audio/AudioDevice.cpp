/*
 * Connects SDL's default playback device to a mixer: SDL's audio thread calls Callback, which has
 * the mixer fill the buffer. Opening leaves the device paused without a mixer, and start attaches
 * one and lets callbacks begin. A failed open stores SDL's message and leaves everything closed.
 */
#include "AudioDevice.hpp"
#include <SDL.h>
#include <cstring>
#include "Mixer.hpp"
#include "../Thread/ThreadGuard.hpp"

namespace tvl::platform::audio
{
	AudioDevice::~AudioDevice()
	{
		close();
	}

	bool AudioDevice::open()
	{
		close();
		if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
		{
			m_error = SDL_GetError();
			return false;
		}
		m_subsystem = true;
		SDL_AudioSpec want{}, have{};
		want.freq = 48000;
		want.format = AUDIO_F32SYS;
		want.channels = 2;
		// About 10 ms a callback at 48 kHz.
		want.samples = 512;
		want.callback = &AudioDevice::Callback;
		want.userdata = this;
		// Permits a change of rate alone, so SDL converts to stereo float itself and Callback can
		// rely on that layout.
		const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
		if (device == 0)
		{
			m_error = SDL_GetError();
			close();
			return false;
		}
		m_device = device;
		m_rate = uint32_t(have.freq);
		m_channels = have.channels;
		return true;
	}

	std::string AudioDevice::driverName() const
	{
		const char* name = SDL_GetCurrentAudioDriver();
		return name ? name : "";
	}

	void AudioDevice::start(Mixer* mixer)
	{
		if (!m_device)
			return;
		// The lock keeps Callback from running while the pointer changes.
		SDL_LockAudioDevice(m_device);
		m_mixer = mixer;
		SDL_UnlockAudioDevice(m_device);
		SDL_PauseAudioDevice(m_device, 0);
	}

	void AudioDevice::close()
	{
		// The device goes first: once it is closed no callback can still read m_mixer.
		if (m_device)
		{
			SDL_CloseAudioDevice(m_device);
			m_device = 0;
		}
		m_mixer = nullptr;
		if (m_subsystem)
		{
			SDL_QuitSubSystem(SDL_INIT_AUDIO);
			m_subsystem = false;
		}
	}

	void AudioDevice::Callback(void* self, std::uint8_t* stream, int bytes)
	{
		AudioDevice& d = *static_cast<AudioDevice*>(self);
		// 4096 bytes of stereo float are 4096 / (4 * 2) = 512 frames.
		const uint32_t frames = uint32_t(bytes) / (sizeof(float) * d.m_channels);
		if (!d.m_mixer)
		{
			std::memset(stream, 0, size_t(bytes));
			return;
		}
		bool rendered = false;
		RunGuarded("オーディオ出力", [&] {
			d.m_mixer->render(reinterpret_cast<float*>(stream), frames);
			rendered = true;
		});
		if (!rendered)
			std::memset(stream, 0, size_t(bytes));
	}
}
