/*
 * Captures 16-bit stereo from an input device into a buffer of fixed length and measures how loud
 * the latest part of it is. open chooses the device and notes its rates, setBuffer fixes rate and
 * length, and start opens a stream that hands its frames to receive; start itself picks device 0
 * and a default buffer when those steps were skipped. The frame count m_recorded links the audio
 * thread to the readers: receive raises it only after the samples are in place, so frames below it
 * can be read.
 */
#include "CRecorder.hpp"
#include <algorithm>
#include <cstdlib>
#include <new>
#include "../Core/Log.hpp"

namespace tvl
{
	namespace audio = platform::audio;

	namespace
	{
		// Exactly one flag gives a rate; a combination of flags falls to the default and gives 0,
		// which setBuffer refuses.
		uint32 RateOf(uint32 flag)
		{
			switch (flag)
			{
			case audio::CaptureDevices::Rate11025: return 11025;
			case audio::CaptureDevices::Rate22050: return 22050;
			case audio::CaptureDevices::Rate44100: return 44100;
			case audio::CaptureDevices::Rate48000: return 48000;
			case audio::CaptureDevices::Rate96000: return 96000;
			default: return 0;
			}
		}

		// Ten seconds at 44100 Hz.
		constexpr uint32 DefaultFrames = 441000;
	}

	ITovelRecorder* ITovelRecorder::Create()
	{
		return new CRecorder();
	}

	CRecorder::CRecorder() : CRecorder(&audio::SystemCaptureDevices) {}

	CRecorder::CRecorder(DeviceSource devices) : m_source(std::move(devices)) {}

	CRecorder::~CRecorder()
	{
		stop();
	}

	bool CRecorder::open(uint32 deviceId)
	{
		// A running capture ends and its device is forgotten first, so a failed open then leaves
		// no device chosen. Without a capture a failed open keeps the earlier one.
		if (m_recording)
		{
			stop();
			m_supportedFormats = 0;
			m_deviceId.reset();
		}
		if (!m_devices)
			m_devices = m_source();
		const uint32 n = m_devices->count();
		uint32 flags = 0;
		if (deviceId < n && m_devices->rateFlags(deviceId, flags))
		{
			m_supportedFormats = flags;
			m_deviceId = deviceId;
			return true;
		}
		if (deviceId < n)
			Log(LogLevel::Fail, u"Recorder: 録音デバイスの Caps の取得に失敗しました。");
		else if (n > 0)
			Log(LogLevel::Fail, u"Recorder: デバイス ID が正しくありません。");
		else
			Log(LogLevel::Fail, u"Recorder: 録音デバイスが接続されていません。");
		return false;
	}

	bool CRecorder::setBuffer(uint32 rateFlag, uint32 frames)
	{
		if (!m_deviceId && !open(0))
			return false;
		if (m_recording)
		{
			Log(LogLevel::Fail, u"Recorder: 録音中にバッファの変更はできません。");
			return false;
		}
		const uint32 rate = RateOf(rateFlag);
		if (rate == 0)
		{
			Log(LogLevel::Fail, u"Recorder: サンプリングレートの設定が正しくありません。");
			return false;
		}
		if (!(rateFlag & m_supportedFormats))
		{
			Log(LogLevel::Fail, u"Recorder: 対応していないサンプリングレートです。");
			return false;
		}
		try
		{
			m_buffer.resize(frames);
		}
		catch (const std::bad_alloc&)
		{
			Log(LogLevel::Fail, u"Recorder: 録音バッファを確保できません。");
			return false;
		}
		// Rate and flag change only once the memory is there, so a refused call leaves them as
		// they were.
		m_rateFlag = rateFlag;
		m_buffer.setSamplingRate(rate);
		m_bufferSet = true;
		return true;
	}

	bool CRecorder::start()
	{
		if (!m_deviceId && !open(0))
			return false;
		// Checked again here because open may have chosen a device with other rates since
		// setBuffer.
		if (!(m_rateFlag & m_supportedFormats))
		{
			Log(LogLevel::Fail, u"Recorder: 対応していないサンプリングレートです。");
			return false;
		}
		if (!m_bufferSet && !setBuffer(audio::CaptureDevices::Rate44100, DefaultFrames))
			return false;
		// A second start records afresh instead of leaving the first capture running.
		stop();
		m_recorded.store(0, std::memory_order_release);
		m_stream = m_devices->open(*m_deviceId, m_buffer.samplingRate(), [this](const int16* s, uint32 f) { receive(s, f); });
		if (!m_stream)
		{
			Log(LogLevel::Fail, u"Recorder: waveInOpen");
			return false;
		}
		m_stream->resume();
		m_recording = true;
		return true;
	}

	// Buffer and count stay as they are, so the recording can still be read afterwards.
	void CRecorder::stop()
	{
		if (!m_recording)
			return;
		m_stream.reset();
		m_recording = false;
	}

	bool CRecorder::restart()
	{
		if (!m_recording)
		{
			Log(LogLevel::Fail, u"Recorder: Start していない録音は Restart できません。");
			return false;
		}
		// Paused because receive writes the same buffer and count that are reset here.
		m_stream->pause();
		m_buffer.fillZero();
		m_recorded.store(0, std::memory_order_release);
		m_stream->resume();
		return true;
	}

	void CRecorder::receive(const int16* samples, uint32 frames)
	{
		const uint32 at = m_recorded.load(std::memory_order_relaxed);
		// Cuts the block at the end of the buffer: with 441000 frames and 440900 recorded, a block
		// of 480 gives 100, and later blocks give 0.
		const uint32 n = std::min<uint32>(frames, uint32(m_buffer.size()) - at);
		for (uint32 i = 0; i < n; ++i)
			m_buffer[at + i] = { samples[2 * i], samples[2 * i + 1] };
		m_recorded.store(at + n, std::memory_order_release);
	}

	Optional<CRecorder::Levels> CRecorder::levels(double seconds)
	{
		const double rate = double(m_buffer.samplingRate());
		const std::size_t end = posSample();
		// 10 ms are 441 frames at 44100 Hz.
		if (double(end) < rate * 0.01)
			return none;
		const std::size_t count = std::min(std::size_t(rate * std::clamp(seconds, 0.01, 1.0)), end);
		int32 peak = 0;
		int64 sum = 0;
		for (std::size_t i = end - count; i < end; ++i)
		{
			// Widened first, since the absolute value of -32768 does not fit 16 bits. The sum
			// reaches 65536 at most, so the division below gives 0 to 1.
			const int32 level = std::abs(int32(m_buffer[i].left)) + std::abs(int32(m_buffer[i].right));
			peak = std::max(peak, level);
			sum += level;
		}
		return Levels{ double(peak) / 65536.0, double(sum) / 65536.0 / double(count) };
	}

	double CRecorder::peakLevel(double seconds)
	{
		if (!m_recording)
			return 0.0;
		// While too few frames are in, the previous reading stands.
		if (const Optional<Levels> l = levels(seconds))
			m_lastPeak = l->peak;
		return m_lastPeak;
	}

	double CRecorder::meanLevel(double seconds)
	{
		if (!m_recording)
			return 0.0;
		if (const Optional<Levels> l = levels(seconds))
			m_lastMean = l->mean;
		return m_lastMean;
	}
}
