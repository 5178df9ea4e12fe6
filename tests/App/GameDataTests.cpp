#include <gtest/gtest.h>
#include <cmath>
#include <Engine/Audio/CMP3.hpp>
#include <Engine/Audio/Wave.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include "Core/CoreTestSupport.hpp"

namespace tvl
{
	namespace
	{
		double Peak(const Wave& w, std::size_t from, std::size_t to)
		{
			double p = 0;
			for (std::size_t i = from; i < to; ++i)
				p = std::max({ p, std::abs(w[i].left / 32768.0), std::abs(w[i].right / 32768.0) });
			return p;
		}
	}

	// The generated sounds: a short click well below full scale, and music that loops without a gap.
	TEST(GameData, ClickAndMusicLoop)
	{
		coretest::LoggedEngine engine{ { "zero" } };
		ASSERT_TRUE(engine.logger().init());

		const Wave click = Wave::Load(u"data/Flipdisc+/reverse.wav");
		ASSERT_FALSE(click.isEmpty());
		EXPECT_EQ(click.samplingRate(), 44100u);
		EXPECT_GT(click.size(), 44100u / 20);
		EXPECT_LT(click.size(), 44100u * 3 / 10);
		EXPECT_NEAR(Peak(click, 0, click.size()), 0.5, 0.02) << "-6 dBFS";
		EXPECT_LT(Peak(click, click.size() - 200, click.size()), 0.01) << "it dies away";

		CMP3 mp3;
		ASSERT_TRUE(mp3.init());
		BinaryReader reader(u"data/Flipdisc+/chess.mp3");
		const Wave music = mp3.decode(reader);
		EXPECT_EQ(music.samplingRate(), 44100u);
		EXPECT_EQ(music.size(), 32u * 44100u) << "the encoder's delay and padding are trimmed";
		ASSERT_GT(music.size(), 44100u);
		bool stereo = false;
		for (std::size_t i = 0; i < music.size() && !stereo; i += 97)
			stereo = music[i].left != music[i].right;
		EXPECT_TRUE(stereo);
		// Sound runs through the seam: neither end is silence, and the step across it is like any other.
		EXPECT_GT(Peak(music, 0, 2205), 0.02);
		EXPECT_GT(Peak(music, music.size() - 2205, music.size()), 0.02);
		int largestStep = 0;
		for (std::size_t i = 1; i < music.size(); ++i)
			largestStep = std::max(largestStep, std::abs(music[i].left - music[i - 1].left));
		EXPECT_LE(std::abs(music[0].left - music[music.size() - 1].left), largestStep);
	}
}
