/*
 * Tests the recorder's rules for choosing a device, sizing the buffer, filling it and measuring
 * levels, without hardware. The fixture gives the recorder fake devices that take their answers
 * from one shared FakeInput and leave the recorder's sink there. A test sets the answers, starts
 * the recorder, then feeds frames through that sink on its own thread, so results can be checked
 * at once. The last test uses the platform's own devices instead.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <Engine/Audio/CRecorder.hpp>
#include "support/TestSupport.hpp"

using namespace tvl;
using namespace tvl::test;
namespace audio = tvl::platform::audio;

namespace
{
	// Devices whose capture the test drives by calling the sink itself.
	struct FakeInput
	{
		uint32 count = 1;
		bool capsReadable = true;
		uint32 flags = audio::CaptureDevices::Rate44100;
		bool openable = true;
		audio::CaptureSink sink;
		uint32 openedRate = 0;
		bool open = false;

		// The sink takes a count of frames, not values: six values are three stereo frames. Call
		// it only after an open has stored the sink.
		void feed(const std::vector<int16>& interleaved) { sink(interleaved.data(), uint32(interleaved.size() / 2)); }
	};

	// Its lifetime is what the open flag shows, so a test can see when the recorder lets the
	// stream go. Frames come from feed alone, so resume and pause have nothing to do.
	class FakeStream final : public audio::CaptureStream
	{
	public:
		explicit FakeStream(FakeInput& input) : m_input(input) { m_input.open = true; }
		~FakeStream() override { m_input.open = false; }
		void resume() override {}
		void pause() override {}

	private:
		FakeInput& m_input;
	};

	// Keeps no state of its own, so several instances can serve one FakeInput, and a change to it
	// shows in the next call.
	class FakeDevices final : public audio::CaptureDevices
	{
	public:
		explicit FakeDevices(FakeInput& input) : m_input(input) {}
		uint32 count() override { return m_input.count; }
		bool rateFlags(uint32, uint32& flags) override
		{
			flags = m_input.flags;
			return m_input.capsReadable;
		}
		std::unique_ptr<audio::CaptureStream> open(uint32, uint32 rate, audio::CaptureSink sink) override
		{
			if (!m_input.openable)
				return nullptr;
			m_input.sink = std::move(sink);
			m_input.openedRate = rate;
			return std::make_unique<FakeStream>(m_input);
		}

	private:
		FakeInput& m_input;
	};

	class RecorderTest : public ::testing::Test
	{
	protected:
		CRecorder recorder{ [this] { return std::make_unique<FakeDevices>(input); } };
		FakeInput input;
	};

	std::vector<int16> Frames(std::size_t n, int16 left, int16 right)
	{
		std::vector<int16> s;
		for (std::size_t i = 0; i < n; ++i)
			s.insert(s.end(), { left, right });
		return s;
	}
}

TEST_F(RecorderTest, DeviceChoiceFailures)
{
	struct Case
	{
		uint32 count;
		bool capsReadable;
		uint32 device;
		const char* text;
	};
	// With two devices the ids are 0 and 1, so 2 is just out of range, while 1 is valid and gets
	// as far as the caps.
	for (const Case c : { Case{ 0, true, 0, "Recorder: 録音デバイスが接続されていません。" },
			 Case{ 2, true, 2, "Recorder: デバイス ID が正しくありません。" },
			 Case{ 2, false, 1, "Recorder: 録音デバイスの Caps の取得に失敗しました。" } })
	{
		input.count = c.count;
		input.capsReadable = c.capsReadable;
		LogCapture log;
		EXPECT_FALSE(recorder.open(c.device));
		EXPECT_TRUE(log.sawText(LogLevel::Fail, c.text)) << c.text;
	}
	// start and setBuffer choose device 0 themselves, and fail with it.
	input.count = 0;
	LogCapture log;
	EXPECT_FALSE(recorder.start());
	EXPECT_FALSE(recorder.setBuffer(0x800, 100));
	EXPECT_EQ(log.countText(LogLevel::Fail, "Recorder: 録音デバイスが接続されていません。"), 2u);
	EXPECT_FALSE(input.open);
}

TEST_F(RecorderTest, StartWithoutChoicesRecordsTenSecondsAt44100)
{
	ASSERT_TRUE(recorder.start());
	EXPECT_TRUE(input.open);
	EXPECT_EQ(input.openedRate, 44100u);
	EXPECT_EQ(recorder.getWave().size(), 441000u);
	EXPECT_EQ(recorder.getWave().samplingRate(), 44100u);
	EXPECT_EQ(recorder.posSample(), 0u);
	recorder.stop();
	EXPECT_FALSE(input.open);
}

TEST_F(RecorderTest, BufferRules)
{
	input.flags = audio::CaptureDevices::Rate44100 | audio::CaptureDevices::Rate11025;
	LogCapture log;
	EXPECT_FALSE(recorder.setBuffer(0x10, 1000));
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Recorder: サンプリングレートの設定が正しくありません。"));
	EXPECT_FALSE(recorder.setBuffer(0x8000, 1000));
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Recorder: 対応していないサンプリングレートです。"));

	ASSERT_TRUE(recorder.setBuffer(0x8, 4));
	ASSERT_TRUE(recorder.start());
	EXPECT_EQ(input.openedRate, 11025u);
	input.feed(Frames(4, 7, -7));
	EXPECT_TRUE(recorder.isFull());
	// A full buffer still counts as recording until stop is called.
	EXPECT_FALSE(recorder.setBuffer(0x800, 6));
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Recorder: 録音中にバッファの変更はできません。"));
	recorder.stop();
	// Frames already there keep their values; new ones are zero.
	ASSERT_TRUE(recorder.setBuffer(0x800, 6));
	// The four frames taken at 11025 Hz are kept without conversion to the new rate; frame 3 is
	// the last old one and frame 4 the first new one.
	const Wave& w = recorder.getWave();
	ASSERT_EQ(w.size(), 6u);
	EXPECT_EQ(w.samplingRate(), 44100u);
	EXPECT_EQ(w[3], (WaveSample{ 7, -7 }));
	EXPECT_EQ(w[4], (WaveSample{ 0, 0 }));

	// A rate the device lost since the buffer was set is refused at start.
	input.flags = audio::CaptureDevices::Rate11025;
	ASSERT_TRUE(recorder.open(0));
	EXPECT_FALSE(recorder.start());
	// Two, as setBuffer(0x8000) logged the same text above.
	EXPECT_EQ(log.countText(LogLevel::Fail, "Recorder: 対応していないサンプリングレートです。"), 2u);
	input.flags = audio::CaptureDevices::Rate44100;
	input.openable = false;
	ASSERT_TRUE(recorder.open(0));
	EXPECT_FALSE(recorder.start());
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Recorder: waveInOpen"));
}

TEST_F(RecorderTest, FillsOnceThenRestartsFromZero)
{
	LogCapture log;
	EXPECT_FALSE(recorder.restart());
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "Recorder: Start していない録音は Restart できません。"));
	ASSERT_TRUE(recorder.setBuffer(0x800, 5));
	ASSERT_TRUE(recorder.start());
	input.feed({ 1, 2, 3, 4, 5, 6 });
	EXPECT_EQ(recorder.posSample(), 3u);
	EXPECT_FALSE(recorder.isFull());
	// Four frames for the two places left: 9, 10 lands in frame 4 and the last two frames are
	// dropped.
	input.feed({ 7, 8, 9, 10, 11, 12, 13, 14 });
	EXPECT_EQ(recorder.posSample(), 5u);
	EXPECT_TRUE(recorder.isFull());
	EXPECT_EQ(recorder.getWave()[4], (WaveSample{ 9, 10 }));

	ASSERT_TRUE(recorder.restart());
	EXPECT_EQ(recorder.posSample(), 0u);
	for (const WaveSample& s : recorder.getWave())
		EXPECT_EQ(s, (WaveSample{ 0, 0 }));
	input.feed({ 20, 21 });
	EXPECT_EQ(recorder.getWave()[0], (WaveSample{ 20, 21 }));
}

TEST_F(RecorderTest, LevelsOverTheLastSecondsRecorded)
{
	ASSERT_TRUE(recorder.setBuffer(0x800, 3 * 44100));
	EXPECT_EQ(recorder.peakLevel(1.0), 0.0);
	ASSERT_TRUE(recorder.start());
	// Less than 10 ms in: nothing measured yet.
	input.feed(Frames(400, 32767, 32767));
	EXPECT_EQ(recorder.peakLevel(1.0), 0.0);
	EXPECT_EQ(recorder.meanLevel(1.0), 0.0);

	// A full-scale square, then 441 frames (10 ms) of a quiet level.
	for (int i = 0; i < 200; ++i)
		input.feed(Frames(100, i % 2 ? int16(32767) : int16(-32768), i % 2 ? int16(32767) : int16(-32768)));
	input.feed(Frames(441, 1000, -1000));
	// A frame's level is the sum of both channels' magnitudes over 65536, so -32768 on both gives
	// exactly 1.
	EXPECT_DOUBLE_EQ(recorder.peakLevel(5.0), 1.0);
	// The window takes in all 20841 frames so far: 20000 of the square, half at 65534 and half at
	// 65536, the 400 from before and the 441 quiet ones.
	EXPECT_NEAR(recorder.meanLevel(1.0), (20000.0 * (65534.0 + 65536.0) / 2.0 + 400.0 * 65534.0 + 441.0 * 2000.0) / 65536.0 / 20841.0, 1e-9);
	// Even a window of 0 seconds reads the newest frames rather than nothing.
	EXPECT_DOUBLE_EQ(recorder.peakLevel(0.0), 2000.0 / 65536.0);
	EXPECT_DOUBLE_EQ(recorder.meanLevel(0.005), 2000.0 / 65536.0);
	// A one-second window of a longer recording holds 44100 frames: the last quiet frame, then silence.
	input.feed(Frames(44099, 0, 0));
	// Five seconds would reach back to the square and give 1, so this also shows that the window
	// is cut to one second.
	EXPECT_DOUBLE_EQ(recorder.peakLevel(5.0), 2000.0 / 65536.0);
	input.feed(Frames(1, 0, 0));
	EXPECT_DOUBLE_EQ(recorder.peakLevel(1.0), 0.0);

	// The last levels stay until 10 ms are in again after a restart, and a stopped recorder reads 0.
	ASSERT_TRUE(recorder.restart());
	input.feed(Frames(10, 32767, 32767));
	// Ten frames are too few to measure, so each call repeats its own last result: 0 from the
	// silent second, 2000 / 65536 from the 0.005 s mean.
	EXPECT_DOUBLE_EQ(recorder.peakLevel(1.0), 0.0);
	EXPECT_DOUBLE_EQ(recorder.meanLevel(0.005), 2000.0 / 65536.0);
	recorder.stop();
	EXPECT_EQ(recorder.meanLevel(1.0), 0.0);
}

// SDL's dummy driver offers an input, so the test names a driver that offers none.
TEST(Recorder, WithoutACaptureDeviceSaysSo)
{
	const char* was = std::getenv("SDL_AUDIODRIVER");
	// Copied, since setenv may overwrite the text getenv points to.
	const std::string saved = was ? was : "";
	::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
	{
		LogCapture log;
		CRecorder recorder;
		EXPECT_FALSE(recorder.start());
		EXPECT_TRUE(log.sawText(LogLevel::Fail, "Recorder: 録音デバイスが接続されていません。"));
	}
	if (was)
		::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
	else
		::unsetenv("SDL_AUDIODRIVER");
}
