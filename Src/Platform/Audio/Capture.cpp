/*
 * Records through SDL as interleaved 16-bit stereo and passes the samples to a caller's sink.
 * SdlCaptureDevices holds the audio subsystem and turns a device index into a name;
 * SdlCaptureStream opens that name and owns the device. Data goes from SDL's audio thread through
 * Callback to the sink, starting at resume.
 */
#include "Capture.hpp"
#include <SDL.h>
#include "../Thread/ThreadGuard.hpp"

namespace tvl::platform::audio
{
	namespace
	{
		class SdlCaptureStream final : public CaptureStream
		{
		public:
			explicit SdlCaptureStream(CaptureSink sink) : m_sink(std::move(sink)) {}
			~SdlCaptureStream() override
			{
				// Runs before m_sink is destroyed, so a callback still in progress keeps a valid
				// sink.
				if (m_device)
					SDL_CloseAudioDevice(m_device);
			}
			bool open(const char* name, std::uint32_t rate)
			{
				SDL_AudioSpec want{};
				want.freq = int(rate);
				want.format = AUDIO_S16SYS;
				want.channels = 2;
				want.samples = 1024;
				want.callback = &Callback;
				want.userdata = this;
				SDL_AudioSpec have{};
				// With no changes allowed, SDL converts to exactly the requested format and rate.
				m_device = SDL_OpenAudioDevice(name, 1, &want, &have, 0);
				return m_device != 0;
			}
			void resume() override { SDL_PauseAudioDevice(m_device, 0); }
			void pause() override
			{
				// SDL changes the state under the device lock, so no callback is running once this returns.
				SDL_PauseAudioDevice(m_device, 1);
				SDL_LockAudioDevice(m_device);
				SDL_UnlockAudioDevice(m_device);
			}

		private:
			static void Callback(void* self, Uint8* bytes, int length)
			{
				RunGuarded("録音", [&] {
					// A frame is two 16-bit samples, so 4096 bytes make 1024 frames.
					static_cast<SdlCaptureStream*>(self)->m_sink(reinterpret_cast<const std::int16_t*>(bytes), std::uint32_t(length) / 4);
				});
			}
			CaptureSink m_sink;
			SDL_AudioDeviceID m_device = 0;
		};

		class SdlCaptureDevices final : public CaptureDevices
		{
		public:
			SdlCaptureDevices() : m_ready(SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {}
			~SdlCaptureDevices() override
			{
				if (m_ready)
					SDL_QuitSubSystem(SDL_INIT_AUDIO);
			}
			std::uint32_t count() override
			{
				const int n = m_ready ? SDL_GetNumAudioDevices(1) : 0;
				// SDL answers -1 when it cannot list devices; unsigned, that would be a huge
				// count.
				return n > 0 ? std::uint32_t(n) : 0;
			}
			bool rateFlags(std::uint32_t device, std::uint32_t& flags) override
			{
				if (!m_ready || !SDL_GetAudioDeviceName(int(device), 1))
					return false;
				flags = Rate11025 | Rate22050 | Rate44100 | Rate48000 | Rate96000;
				return true;
			}
			std::unique_ptr<CaptureStream> open(std::uint32_t device, std::uint32_t rate, CaptureSink sink) override
			{
				const char* name = m_ready ? SDL_GetAudioDeviceName(int(device), 1) : nullptr;
				if (!name)
					return nullptr;
				// Built on the heap first because SDL keeps its address as the callback's
				// userdata.
				auto stream = std::make_unique<SdlCaptureStream>(std::move(sink));
				if (!stream->open(name, rate))
					return nullptr;
				return stream;
			}

		private:
			bool m_ready;
		};
	}

	std::unique_ptr<CaptureDevices> SystemCaptureDevices()
	{
		return std::make_unique<SdlCaptureDevices>();
	}
}
