#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include "../Foundation/Optional.hpp"
#include "ITovelRecorder.hpp"
#include "../../Platform/Audio/Capture.hpp"

namespace tvl
{
	class CRecorder final : public ITovelRecorder
	{
	public:
		using DeviceSource = std::function<std::unique_ptr<platform::audio::CaptureDevices>()>;

		// The system's devices, looked up at the first open.
		CRecorder();
		// Tests: other devices.
		explicit CRecorder(DeviceSource devices);
		~CRecorder() override;

		bool open(uint32 deviceId) override;
		bool setBuffer(uint32 rateFlag, uint32 frames) override;
		bool start() override;
		void stop() override;
		uint32 posSample() override { return m_recorded.load(std::memory_order_acquire); }
		const Wave& getWave() override { return m_buffer; }
		bool isFull() override { return posSample() == m_buffer.size(); }
		bool restart() override;
		double peakLevel(double seconds) override;
		double meanLevel(double seconds) override;

	private:
		// Audio thread: copies into the buffer until it is full, then drops what comes.
		void receive(const int16* samples, uint32 frames);
		struct Levels
		{
			double peak, mean;
		};
		// Of the last seconds recorded (|left| + |right| a frame); none while less than 10 ms are in.
		Optional<Levels> levels(double seconds);

		DeviceSource m_source;
		std::unique_ptr<platform::audio::CaptureDevices> m_devices;
		std::unique_ptr<platform::audio::CaptureStream> m_stream;
		Optional<uint32> m_deviceId;
		Wave m_buffer{ 0, 44100 };
		uint32 m_supportedFormats = 0;
		uint32 m_rateFlag = platform::audio::CaptureDevices::Rate44100;
		double m_lastPeak = 0.0, m_lastMean = 0.0;
		bool m_recording = false;
		bool m_bufferSet = false;
		std::atomic<uint32> m_recorded{ 0 };
	};
}
