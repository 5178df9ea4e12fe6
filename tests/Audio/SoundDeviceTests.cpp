/*
 * Plays a tone through the sound engine into a file and measures what came out, then checks the
 * log when no device can be opened. SDL takes its driver settings from the environment, so they
 * must be in place before init.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <chrono>
#include <thread>
#include <Engine/Audio/CXAudio28.hpp>
#include "AudioTestSupport.hpp"
#include "Core/CoreTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

// Runs with SDL's disk driver: what the device plays lands in a file.
TEST(SoundDevice, PlaysThroughTheDeviceAndStopsWhileFading)
{
	TempFolder folder;
	::setenv("SDL_DISKAUDIOFILE", folder.native("out.raw").c_str(), 1);
	{
		coretest::LoggedEngine e({ "zero" });
		ASSERT_TRUE(e.logger().init());
		ITovelSound* sound = TovelEngine::GetSound();
		ASSERT_TRUE(sound->init());
		EXPECT_NE(e.log().find("サウンドデバイス: disk ("), std::string::npos);
		const uint32 id = sound->create(Tone(1000.0, 2.0, 44100), 1.0, false);
		sound->play(id, 0);
		std::this_thread::sleep_for(std::chrono::milliseconds(400));
		EXPECT_TRUE(sound->isPlaying(id));
		EXPECT_GT(sound->posSample(id), 0u);
		// The engine goes while the sound fades: the update thread must still end.
		sound->stop(id, 10000);
	}
	const std::string raw = folder.read("out.raw");
	// Each frame is two 4-byte floats, so this asks for more than a tenth of a second at 48000 Hz:
	// 38400 bytes.
	ASSERT_GT(raw.size(), 48000u * 8 / 10);
	std::vector<float> left;
	for (std::size_t i = 0; i + 8 <= raw.size(); i += 8)
	{
		float f;
		std::memcpy(&f, raw.data() + i, 4);
		left.push_back(f);
	}
	float peak = 0.0f;
	for (float v : left)
		peak = std::max(peak, std::abs(v));
	EXPECT_NEAR(peak, 0.5f, 0.02f);
	const auto loud = std::find_if(left.begin(), left.end(), [](float v) { return std::abs(v) > 0.1f; });
	ASSERT_NE(loud, left.end());
	const std::vector<float> played(loud, left.end());
	// The tone is made at 44100 Hz and measured at 48000; played without conversion it would come
	// out near 1088 Hz, well outside the tolerance.
	EXPECT_NEAR(PeakFrequency(played, 48000.0), 1000.0, 10.0);
}

TEST(SoundDevice, NoDeviceFailsWithItsText)
{
	::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
	coretest::LoggedEngine e({ "zero" });
	ASSERT_TRUE(e.logger().init());
	EXPECT_FALSE(TovelEngine::GetSound()->init());
	EXPECT_NE(e.log().find("<p class=\"fail\">XAudio2: マスターボイスの作成に失敗しました。サウンドデバイスが有効か確認してください。</p>"),
		std::string::npos);
}
