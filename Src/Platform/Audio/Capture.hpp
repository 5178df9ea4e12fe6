#pragma once
#include <cstdint>
#include <functional>
#include <memory>

// Sound input: 16-bit stereo capture devices.
namespace tvl::platform::audio
{
	// Called on the audio thread with interleaved left/right samples.
	using CaptureSink = std::function<void(const std::int16_t* samples, std::uint32_t frames)>;

	// An open capture; closing it (destruction) returns once the sink is no longer called.
	class CaptureStream
	{
	public:
		virtual ~CaptureStream() = default;
		virtual void resume() = 0;
		// Returns once the sink is no longer running.
		virtual void pause() = 0;
	};

	class CaptureDevices
	{
	public:
		// Rate capability bits of 16-bit stereo input.
		static constexpr std::uint32_t Rate11025 = 0x8, Rate22050 = 0x80, Rate44100 = 0x800, Rate48000 = 0x8000,
									   Rate96000 = 0x80000;

		virtual ~CaptureDevices() = default;
		virtual std::uint32_t count() = 0;
		// False when the device's capabilities cannot be read.
		virtual bool rateFlags(std::uint32_t device, std::uint32_t& flags) = 0;
		// Paused until resume; empty when the device cannot be opened.
		virtual std::unique_ptr<CaptureStream> open(std::uint32_t device, std::uint32_t rate, CaptureSink sink) = 0;
	};

	// SDL's capture devices. SDL converts from what the hardware gives, so every rate is offered.
	std::unique_ptr<CaptureDevices> SystemCaptureDevices();
}
