#include <gtest/gtest.h>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <Engine/Audio/CMediaPlayer.hpp>
#include <Platform/Audio/Mixer.hpp>
#include "Core/CoreTestSupport.hpp"
#include "VideoTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	constexpr uint32 MixRate = 48000;

	class VideoPlayer : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(engine.logger().init());
			player.setMixer(&mixer);
			// Events come straight back, as the window thread would hand them on.
			player.setEventPoster([this](uint64 e) { player.onPlayerEvent(e); });
		}

		std::string clip(const std::string& name, const std::string& colour = "red", double seconds = 0.6)
		{
			const std::string path = engine.folder.native(name);
			EXPECT_TRUE(MakeColourClip(path, colour, 64, 48, seconds)) << "ffmpeg could not make " << name;
			return path;
		}

		bool logged(const std::string& text) const { return engine.log().find(text) != std::string::npos; }

		// Renders the mixer in 10 ms blocks until the player leaves Started; the loudest sample heard.
		float playOut(std::chrono::seconds limit = std::chrono::seconds(20))
		{
			std::vector<float> block(MixRate / 100 * 2);
			float peak = 0.0f;
			const auto end = std::chrono::steady_clock::now() + limit;
			while (player.state() == PlayerState::Started && std::chrono::steady_clock::now() < end)
			{
				mixer.render(block.data(), uint32(block.size() / 2));
				for (float v : block)
					peak = std::max(peak, std::abs(v));
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
			return peak;
		}

		coretest::LoggedEngine engine{ { "zero" } };
		platform::audio::Mixer mixer{ MixRate };
		CMediaPlayer player;
	};

	Color Mean(const Image& image)
	{
		uint64 sum[4] = {};
		for (const Color& c : image)
		{
			sum[0] += c.r;
			sum[1] += c.g;
			sum[2] += c.b;
			sum[3] += c.a;
		}
		const uint64 n = std::max<uint64>(1, image.num_pixels());
		return Color(uint8(sum[0] / n), uint8(sum[1] / n), uint8(sum[2] / n), uint8(sum[3] / n));
	}
}

TEST_F(VideoPlayer, AClipPlaysToItsEndWithItsColourAndSound)
{
	const std::string path = clip("red.mp4");
	ASSERT_TRUE(player.open(Unicode::FromUTF8(path)));
	ASSERT_TRUE(player.isReady());
	EXPECT_EQ(player.state(), PlayerState::OpenPending);
	EXPECT_FALSE(player.isPlaying());
	EXPECT_TRUE(player.hasAudio());
	EXPECT_EQ(player.getSize(), (Size{ 64, 48 }));
	EXPECT_NEAR(player.lengthSec(), 0.6, 0.1);

	Image frame;
	ASSERT_TRUE(player.getFrame(frame));
	ASSERT_EQ(frame.width(), 64u);
	ASSERT_EQ(frame.height(), 48u);
	const Color mean = Mean(frame);
	EXPECT_GT(mean.r, 230);
	EXPECT_LT(mean.g, 25);
	EXPECT_LT(mean.b, 25);
	EXPECT_EQ(mean.a, 255);

	ASSERT_TRUE(player.play(Rect{ 0, 0, 64, 48 }));
	EXPECT_EQ(player.state(), PlayerState::Started);
	// A second play changes nothing.
	EXPECT_TRUE(player.play(Rect{ 0, 0, 64, 48 }));
	EXPECT_TRUE(player.isPlaying());
	EXPECT_TRUE(player.isVideoActive());

	const float peak = playOut();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_FALSE(player.isPlaying());
	EXPECT_FALSE(player.isVideoActive());
	EXPECT_GT(peak, 0.05f) << "the clip's tone never reached the mixer";
	// Played out, it starts again from the beginning.
	EXPECT_TRUE(player.play(Rect{ 0, 0, 64, 48 }));
	EXPECT_LT(player.posSec(), 0.3);
}

TEST_F(VideoPlayer, PauseAndStop)
{
	ASSERT_TRUE(player.open(Unicode::FromUTF8(clip("blue.mp4", "blue", 3.0))));
	player.pause();
	EXPECT_EQ(player.state(), PlayerState::OpenPending) << "pause before play does nothing";
	ASSERT_TRUE(player.playFullSize());
	std::this_thread::sleep_for(std::chrono::milliseconds(200));
	player.pause();
	EXPECT_EQ(player.state(), PlayerState::Paused);
	EXPECT_TRUE(player.isVideoActive());
	const double at = player.posSec();
	EXPECT_GT(at, 0.1);
	std::this_thread::sleep_for(std::chrono::milliseconds(100));
	EXPECT_EQ(player.posSec(), at);

	player.stop();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(player.posSec(), 0.0);
	player.pause();
	EXPECT_EQ(player.state(), PlayerState::Stopped) << "pause when stopped does nothing";
	player.stop();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
}

TEST_F(VideoPlayer, ExtensionsAndFilesThatAreNotVideo)
{
	const std::string path = clip("green.mp4", "green");
	const std::string capital = engine.folder.native("green.MP4");
	std::filesystem::copy_file(path, capital);
	EXPECT_TRUE(player.open(Unicode::FromUTF8(capital)));
	EXPECT_TRUE(player.isReady());

	std::filesystem::copy_file(path, engine.folder.native("green.mkv"));
	EXPECT_FALSE(player.open(engine.folder.path("green.mkv")));
	EXPECT_TRUE(logged("failed: CMediaPlayer::open() 対応していない拡張子のファイルです。"));
	EXPECT_FALSE(player.isReady()) << "the player before it was closed";

	engine.folder.write("text.mp4", std::string("not a video at all"));
	EXPECT_FALSE(player.open(engine.folder.path("text.mp4")));
	EXPECT_EQ(player.state(), PlayerState::Closed);
	EXPECT_FALSE(player.play(Rect{ 0, 0, 8, 8 }));
	EXPECT_TRUE(logged("CPlayer::play(): _state != OpenPending &amp;&amp; m_state != Paused &amp;&amp; m_state != Stopped"));
}

TEST_F(VideoPlayer, VolumeIsClampedAndZeroMutes)
{
	EXPECT_EQ(player.getVolume(), 1.0);
	EXPECT_EQ(player.getSize(), (Size{ 0, 0 }));
	EXPECT_FALSE(player.play(Rect{ 0, 0, 8, 8 })) << "no player";

	ASSERT_TRUE(player.open(Unicode::FromUTF8(clip("white.mp4", "white", 3.0))));
	player.setVolume(2.0);
	EXPECT_EQ(player.getVolume(), 1.0);
	player.setVolume(-1.0);
	EXPECT_EQ(player.getVolume(), 0.0);
	ASSERT_TRUE(player.playFullSize());
	std::vector<float> block(MixRate / 10 * 2);
	float peak = 0.0f;
	for (int i = 0; i < 10; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		mixer.render(block.data(), uint32(block.size() / 2));
		for (float v : block)
			peak = std::max(peak, std::abs(v));
	}
	EXPECT_EQ(peak, 0.0f) << "muted at volume 0";

	player.setVolume(0.5);
	EXPECT_EQ(player.getVolume(), 0.5);
	peak = 0.0f;
	for (int i = 0; i < 100 && peak <= 0.02f; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		mixer.render(block.data(), uint32(block.size() / 2));
		for (float v : block)
			peak = std::max(peak, std::abs(v));
	}
	EXPECT_GT(peak, 0.02f) << "heard again once the volume is above 0";
}
