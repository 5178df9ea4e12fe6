/*
 * Plays small clips made by ffmpeg and checks the video player's states, clock, pictures and
 * sound, and the decoder and picture scaler beneath it. In the VideoPlayer fixture the test takes
 * the place of the sound device by rendering the mixer itself, and player events are handed
 * straight back to the player. The last test instead uses the engine's own player, with SDL
 * carrying the events to a message loop on the test's thread while a second thread plays. Playback
 * runs in real time on other threads, so the checks wait for a state or a clock value within a
 * time limit and allow some tolerance.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <Engine/Audio/CMediaPlayer.hpp>
#include <Engine/Audio/ITovelSound.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Window/WindowProc.hpp>
#include <Platform/Audio/Mixer.hpp>
#include <Platform/Media/VideoFiles.hpp>
#include <Platform/Thread/WindowCalls.hpp>
#include <Platform/Video/Video.hpp>
#include "AudioTestSupport.hpp"
#include "Core/CoreTestSupport.hpp"
#include "VideoTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	constexpr uint32 MixRate = 48000;

	// A player of its own, apart from the engine's, with a mixer that nobody but the test renders.
	// The engine is there for its log and its folder.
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

		// Makes a clip in the engine's folder and returns its path. A function that returns a
		// value can't use ASSERT_TRUE, so after a failure the path still comes back and the
		// caller's open() fails as well.
		std::string clip(const std::string& name, const std::string& colour = "red", double seconds = 0.6)
		{
			const std::string path = engine.folder.native(name);
			EXPECT_TRUE(MakeColourClip(path, colour, 64, 48, seconds)) << "ffmpeg could not make " << name;
			return path;
		}

		bool logged(const std::string& text) const { return engine.log().find(text) != std::string::npos; }

		// Renders the mixer in 10 ms blocks until the player leaves Started; the loudest sample heard.
		float playOut(std::chrono::seconds limit = std::chrono::seconds(60))
		{
			// 48000 / 100 = 480 frames of two channels, 960 floats.
			std::vector<float> block(MixRate / 100 * 2);
			float peak = 0.0f;
			const auto end = std::chrono::steady_clock::now() + limit;
			// The time limit ends the loop when the player never leaves Started; the caller's
			// check of the state then fails instead of the test hanging.
			while (player.state() == PlayerState::Started && std::chrono::steady_clock::now() < end)
			{
				mixer.render(block.data(), uint32(block.size() / 2));
				for (float v : block)
					peak = std::max(peak, std::abs(v));
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
			return peak;
		}

		// Renders the mixer in 10 ms blocks at the pace of a sound device, for the time given or, with untilStopped,
		// until the player leaves Started; how many blocks carried sound.
		int heardBlocks(std::chrono::milliseconds limit, bool untilStopped)
		{
			constexpr uint32 Block = MixRate / 100;
			std::vector<float> block(Block * 2);
			int heard = 0;
			uint64 rendered = 0;
			const auto start = std::chrono::steady_clock::now();
			for (;;)
			{
				const auto elapsed = std::chrono::steady_clock::now() - start;
				// Decided before rendering, so that the pass that finds the end still renders what
				// fell due up to this moment and then returns.
				const bool over = elapsed >= limit || (untilStopped && player.state() != PlayerState::Started);
				// What is due is rendered before leaving: on a busy machine this thread may lag behind the clock.
				const uint64 due = uint64(std::chrono::duration_cast<std::chrono::microseconds>(std::min<std::chrono::steady_clock::duration>(elapsed, limit)).count()) * MixRate / 1000000;
				// Renders whole blocks up to the elapsed time: at 25 ms, 1200 frames are due,
				// which makes two blocks of 480, and the other 240 wait for a later pass. A late
				// wake-up is made good by several blocks in a row.
				for (; rendered + Block <= due; rendered += Block)
				{
					mixer.render(block.data(), Block);
					float peak = 0.0f;
					for (float v : block)
						peak = std::max(peak, std::abs(v));
					// A block counts as heard above 0.02, so faint remains at the edges of the
					// sound don't count.
					heard += peak > 0.02f ? 1 : 0;
				}
				if (over)
					return heard;
				std::this_thread::sleep_for(std::chrono::milliseconds(2));
			}
		}

		// Members are destroyed in reverse order: the player goes first, while the mixer it plays
		// into and the engine's log still exist.
		coretest::LoggedEngine engine{ { "zero" } };
		platform::audio::Mixer mixer{ MixRate };
		CMediaPlayer player;
	};

	// Waits until the clock passes the time; false when it does not within the limit.
	bool ClockPasses(ITovelMediaPlayer& player, double seconds, std::chrono::milliseconds limit = std::chrono::milliseconds(30000))
	{
		const auto end = std::chrono::steady_clock::now() + limit;
		while (player.posSec() < seconds)
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		return true;
	}

	// Writes the value with its lowest byte first, as RIFF files store numbers: 64 becomes 40 00
	// 00 00 in hex. The file must reach at least four bytes past the position.
	void Put32At(std::string& file, std::size_t at, uint32 v)
	{
		for (int i = 0; i < 4; ++i)
			file[at + std::size_t(i)] = char(v >> (8 * i));
	}

	// The AVI file with its headers claiming another picture size (main header, stream frame, bitmap header).
	std::string WithPictureSize(std::string avi, uint32 width, uint32 height)
	{
		// Finds the first chunk of each kind, which in these clips belongs to the one video
		// stream. An empty string is returned when one is missing.
		const std::size_t main = avi.find("avih"), frame = avi.find("strh"), format = avi.find("strf");
		if (main == std::string::npos || frame == std::string::npos || format == std::string::npos)
			return {};
		// The 8 skips the chunk's name and size. In the main header the width and height are at 32
		// and 36, and in the bitmap header at 4 and 8.
		Put32At(avi, main + 8 + 32, width);
		Put32At(avi, main + 8 + 36, height);
		Put32At(avi, frame + 8 + 48, 0);
		// The stream header keeps its frame as four signed 16-bit numbers: left and top are set to
		// 0, then right goes in the low half and bottom in the high half. Sizes above 0x7FFF are
		// cut to it, so 100000 is written as 32767.
		Put32At(avi, frame + 8 + 52, (std::min<uint32>(height, 0x7FFF) << 16) | std::min<uint32>(width, 0x7FFF));
		Put32At(avi, format + 8 + 4, width);
		Put32At(avi, format + 8 + 8, height);
		return avi;
	}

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
		// An image without pixels gives 0 in every channel instead of a division by zero.
		const uint64 n = std::max<uint64>(1, image.num_pixels());
		return Color(uint8(sum[0] / n), uint8(sum[1] / n), uint8(sum[2] / n), uint8(sum[3] / n));
	}

	// Peak signal to noise of two RGBA pictures over their colour channels, in dB; alpha must match.
	double PSNR(const uint8* a, const uint8* b, std::size_t pixels)
	{
		double squares = 0.0;
		for (std::size_t i = 0; i < pixels * 4; ++i)
		{
			const double d = double(a[i]) - double(b[i]);
			// One differing alpha value makes the result 0 dB, which fails whatever threshold the
			// caller sets. Matching alpha adds nothing to the squares, hence the division by three
			// channels.
			if (i % 4 == 3 && d != 0.0)
				return 0.0;
			squares += d * d;
		}
		const double mse = squares / double(pixels * 3);
		// Equal pictures would divide by zero, so they get 99. A difference of 1 in every channel
		// gives about 48 dB; the 40 dB asked for below allows a mean square of about 6.5, or some
		// 2.5 steps a channel.
		return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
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
	// The first picture can be fetched before play() is called.
	ASSERT_TRUE(player.getFrame(frame));
	ASSERT_EQ(frame.width(), 64u);
	ASSERT_EQ(frame.height(), 48u);
	const Color mean = Mean(frame);
	// The colour went through lossy video coding, so it is checked to be near red and not exactly
	// 255, 0, 0.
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
	// Less than half of the 0.6 s clip: a clock left standing at the end would fail here.
	EXPECT_LT(player.posSec(), 0.3);
}

TEST_F(VideoPlayer, PauseAndStop)
{
	ASSERT_TRUE(player.open(Unicode::FromUTF8(clip("blue.mp4", "blue", 3.0))));
	player.pause();
	EXPECT_EQ(player.state(), PlayerState::OpenPending) << "pause before play does nothing";
	ASSERT_TRUE(player.playFullSize());
	// Nothing renders the mixer in this test, so the clock has to move without sound being taken
	// from it.
	ASSERT_TRUE(ClockPasses(player, 0.15));
	player.pause();
	EXPECT_EQ(player.state(), PlayerState::Paused);
	EXPECT_TRUE(player.isVideoActive());
	const double at = player.posSec();
	EXPECT_GT(at, 0.1);
	// 100 ms of real time pass while paused, and the clock must read exactly the same afterwards.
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

	// The same bytes under another extension: the refusal depends on the name alone. The text file
	// below is the opposite case, a good name with contents that can't be opened.
	std::filesystem::copy_file(path, engine.folder.native("green.mkv"));
	EXPECT_FALSE(player.open(engine.folder.path("green.mkv")));
	EXPECT_TRUE(logged("failed: CMediaPlayer::open() 対応していない拡張子のファイルです。"));
	EXPECT_FALSE(player.isReady()) << "the player before it was closed";

	engine.folder.write("text.mp4", std::string("not a video at all"));
	EXPECT_FALSE(player.open(engine.folder.path("text.mp4")));
	EXPECT_EQ(player.state(), PlayerState::Closed);
	EXPECT_FALSE(player.play(Rect{ 0, 0, 8, 8 }));
	// The log is HTML, so each && of the message is stored as &amp;&amp;.
	EXPECT_TRUE(logged("CPlayer::play(): _state != OpenPending &amp;&amp; m_state != Paused &amp;&amp; m_state != Stopped"));
}

TEST_F(VideoPlayer, VolumeIsClampedAndZeroMutes)
{
	EXPECT_EQ(player.getVolume(), 1.0);
	// Before a file is opened there is no picture size and play() fails, but the volume already
	// has its value of 1.
	EXPECT_EQ(player.getSize(), (Size{ 0, 0 }));
	EXPECT_FALSE(player.play(Rect{ 0, 0, 8, 8 })) << "no player";

	ASSERT_TRUE(player.open(Unicode::FromUTF8(clip("white.mp4", "white", 3.0))));
	player.setVolume(2.0);
	EXPECT_EQ(player.getVolume(), 1.0);
	player.setVolume(-1.0);
	EXPECT_EQ(player.getVolume(), 0.0);
	ASSERT_TRUE(player.playFullSize());
	// 48000 / 10 = 4800 frames, 100 ms of sound, taken every 20 ms and so faster than it plays.
	// Single blocks may be silent for that reason alone, which is why the peak is gathered over
	// several.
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
	// Stops at the first block that is heard. At 20 ms a try the sleeps add up to 2 s at most,
	// which with the 200 ms before stays within the 3 s clip.
	for (int i = 0; i < 100 && peak <= 0.02f; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(20));
		mixer.render(block.data(), uint32(block.size() / 2));
		for (float v : block)
			peak = std::max(peak, std::abs(v));
	}
	EXPECT_GT(peak, 0.02f) << "heard again once the volume is above 0";
}

TEST_F(VideoPlayer, PicturesTooLargeOrWithoutASizeAreRefusedAtOpen)
{
	// Two frames of 16x16, then headers that claim other sizes; a 16000-a-side picture would take 1.5 GB.
	const std::string cinepak = engine.folder.native("small-cvid.avi"), raw = engine.folder.native("small-raw.avi");
	ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i color=c=red:s=16x16:r=2:d=1 -c:v cinepak '" + cinepak + "'"));
	ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i color=c=red:s=16x16:r=2:d=1 -c:v rawvideo -pix_fmt bgr24 '" + raw + "'"));
	struct Case
	{
		const char* source;
		uint32 width, height;
		std::string line;
	};
	// The limit itself is 8192 a side: 8193 is the smallest size refused, and one side over it is
	// enough, as 8193x16 shows.
	const std::string tooLarge = "CPlayer::open(): 動画の画像が大きすぎます (";
	const Case cases[] = {
		{ "small-cvid.avi", 16000, 16000, tooLarge + "16000x16000、一辺の上限は 8192)。" },
		{ "small-cvid.avi", 8193, 16, tooLarge + "8193x16、一辺の上限は 8192)。" },
		{ "small-raw.avi", 100000, 100000, tooLarge + "100000x100000、一辺の上限は 8192)。" },
		{ "small-cvid.avi", 0, 0, "CPlayer::open(): 動画の画像の大きさが不正です。" },
		{ "small-raw.avi", 0, 16, "CPlayer::open(): 動画の画像の大きさが不正です。" },
	};
	for (const Case& c : cases)
	{
		// The size goes into the name, because several cases are made from the same source file.
		const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + "-" + c.source;
		const std::string forged = WithPictureSize(engine.folder.read(c.source), c.width, c.height);
		ASSERT_FALSE(forged.empty());
		engine.folder.write(name, forged);
		const std::string line = "<p class=\"fail\">" + c.line + "</p>";
		// Two cases log the very same line, so finding it is no proof; the count has to go up by
		// one for each refused file.
		const std::size_t before = engine.count(line);
		EXPECT_FALSE(player.open(engine.folder.path(name))) << name;
		EXPECT_EQ(player.state(), PlayerState::Closed) << name;
		EXPECT_EQ(player.getSize(), (Size{ 0, 0 })) << name;
		EXPECT_EQ(engine.count(line), before + 1) << name;
	}
	// The same files at their own size open.
	EXPECT_TRUE(player.open(Unicode::FromUTF8(cinepak)));
	EXPECT_EQ(player.getSize(), (Size{ 16, 16 }));
	// Opened while the cinepak clip is still open: the new file takes the place of the old one.
	EXPECT_TRUE(player.open(Unicode::FromUTF8(raw)));
	EXPECT_EQ(player.getSize(), (Size{ 16, 16 }));
}

TEST(VideoDecoder, SoundThatChangesLayoutAndRateMidwayIsFollowed)
{
	// The sound of two files joined end to end: stereo 440 Hz at 44100, then mono 1000 Hz at 22050.
	TempFolder folder;
	ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i sine=f=440:r=44100:d=0.5 -ac 2 -c:a libmp3lame '" + folder.native("a.mp3") + "'"));
	ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i sine=f=1000:r=22050:d=0.5 -ac 1 -c:a libmp3lame '" + folder.native("b.mp3") + "'"));
	folder.write("joined.mp3", folder.read("a.mp3") + folder.read("b.mp3"));
	const std::string path = folder.native("joined.avi");
	// The sound is copied and not encoded again; encoding would bring both halves to one layout
	// and rate, and the decoder would meet no change midway.
	ASSERT_TRUE(RunTool("ffmpeg -nostdin -y -f lavfi -i color=c=red:s=32x24:r=25:d=1 -i '" + folder.native("joined.mp3")
		+ "' -c:v mpeg4 -c:a copy -shortest '" + path + "'"));

	platform::media::VideoDecoder decoder;
	ASSERT_TRUE(decoder.open(path, MixRate));
	ASSERT_TRUE(decoder.hasSound());
	std::vector<float> sound;
	int pictures = 0;
	platform::media::VideoDecoder::Item item;
	// Collects until something other than a picture or sound comes. The check after the loop tells
	// the real end from a failure.
	while ((item = decoder.next()) == platform::media::VideoDecoder::Item::Picture || item == platform::media::VideoDecoder::Item::Sound)
	{
		if (item == platform::media::VideoDecoder::Item::Picture)
			++pictures;
		else
			sound.insert(sound.end(), decoder.sound().begin(), decoder.sound().end());
	}
	EXPECT_EQ(item, platform::media::VideoDecoder::Item::End);
	EXPECT_NEAR(pictures, 25, 2);
	// Both halves at the mixer's rate, each keeping its length and pitch.
	ASSERT_NEAR(double(sound.size() / 2), double(MixRate), MixRate * 0.1);
	std::vector<float> head, tail;
	for (std::size_t i = 0; i < MixRate / 4; ++i)
	{
		head.push_back(sound[2 * i]);
		// The tail starts 0.35 s before the end and is 0.25 s long, so it lies inside the mono
		// half, clear of both the join at the middle and the last 0.1 s.
		const std::size_t at = sound.size() / 2 - MixRate * 35 / 100 + i;
		tail.push_back(sound[2 * at]);
		ASSERT_FLOAT_EQ(sound[2 * at], sound[2 * at + 1]) << "the mono half reaches both channels alike";
	}
	EXPECT_NEAR(PeakFrequency(head, MixRate), 440.0, 10.0);
	EXPECT_NEAR(PeakFrequency(tail, MixRate), 1000.0, 10.0);
}

TEST_F(VideoPlayer, PicturesAreConvertedWithTheirOwnColourMatrixAndRange)
{
	// Three pictures of FFmpeg's test pattern in each form, compared with FFmpeg's own conversion to RGB.
	struct Case
	{
		// Used both as the file name and as the stem of the reference files; the extension also
		// picks the container.
		const char* name;
		const char* options;
	};
	const Case cases[] = {
		{ "unspecified.mp4", "-c:v libx264 -pix_fmt yuv420p" },
		{ "bt709.mp4", "-c:v libx264 -pix_fmt yuv420p -vf scale=out_color_matrix=bt709 -colorspace bt709 -color_primaries bt709 -color_trc bt709" },
		{ "yuvj.mp4", "-c:v libx264 -pix_fmt yuvj420p" },
		{ "bt709-full.mp4", "-c:v libx264 -pix_fmt yuv420p -vf scale=out_color_matrix=bt709:out_range=full -colorspace bt709 -color_range pc" },
		// A plain YUV format whose full range only the container gives.
		{ "full.mkv", "-c:v ffv1 -pix_fmt yuv420p -vf scale=out_range=full -color_range pc" },
		// 10-bit pictures have no direct converter in swscale: they take its general path.
		{ "bt709-10bit.mp4", "-c:v libx264 -pix_fmt yuv420p10le -vf scale=out_color_matrix=bt709 -colorspace bt709 -color_primaries bt709 -color_trc bt709" },
		{ "bt2020-full-10bit.mkv", "-c:v ffv1 -pix_fmt yuv420p10le -vf scale=out_color_matrix=bt2020:out_range=full -colorspace bt2020nc -color_range pc" },
		// RGB pictures tagged with a YUV matrix, as a QuickTime colour atom may do: swscale scales them by way of YUV.
		{ "rgb-bt709.mov", "-c:v qtrle -colorspace bt709 -color_primaries bt709 -color_trc bt709" },
	};
	// 0.12 s at 25 pictures a second are three pictures. The sizes must agree with those written
	// out in the ffmpeg commands.
	constexpr uint32 W = 96, H = 64, Pictures = 3;
	// One run of FFmpeg makes every file and one decodes them all: each run costs more than its work here.
	std::string make = "ffmpeg -nostdin -y -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.12", decode = "ffmpeg -nostdin -y";
	// Output files and inputs are listed in the order of the cases, so input number i of the
	// decoding run is cases[i], which the -map options rely on.
	for (const Case& c : cases)
	{
		make += std::string(" ") + c.options + " '" + engine.folder.native(c.name) + "'";
		decode += " -i '" + engine.folder.native(c.name) + "'";
	}
	// Pictures are also played at other sizes: at half size, scaled with the same filter. Taking turns with the
	// full size makes the scaler remake its context each time, which must keep the colours.
	for (std::size_t i = 0; i < std::size(cases); ++i)
		for (const char* size : { "", "-vf scale=48:32:flags=bilinear " })
			decode += " -map " + std::to_string(i) + ":v -fps_mode passthrough " + size + "-f rawvideo -pix_fmt rgba '"
				+ engine.folder.native(std::string(cases[i].name) + (*size ? ".half" : "") + ".rgba") + "'";
	// Has to finish before the second command, which reads the files made here.
	ASSERT_TRUE(RunTool(make));
	ASSERT_TRUE(RunTool(decode));

	for (const Case& c : cases)
	{
		const std::string path = engine.folder.native(c.name);
		const std::string reference = engine.folder.read(std::string(c.name) + ".rgba");
		// 96 * 64 * 4 = 24576 bytes a picture and 73728 for three. A short file would let the
		// comparisons read past its end.
		ASSERT_EQ(reference.size(), std::size_t(W) * H * 4 * Pictures) << c.name;
		const std::string half = engine.folder.read(std::string(c.name) + ".half.rgba");
		ASSERT_EQ(half.size(), reference.size() / 4) << c.name;
		// Points at the first byte of the given picture in the full-size reference, 24576 bytes
		// apart.
		const auto expected = [&](std::size_t picture) { return reinterpret_cast<const uint8*>(reference.data()) + picture * W * H * 4; };

		platform::media::VideoDecoder decoder;
		platform::media::PictureScaler scaler;
		ASSERT_TRUE(decoder.open(path, 0)) << c.name;
		std::vector<uint8> rgba(std::size_t(W) * H * 4);
		std::size_t pictures = 0;
		while (pictures < Pictures && decoder.next() == platform::media::VideoDecoder::Item::Picture)
		{
			ASSERT_TRUE(scaler.toRGBA(decoder.picture(), rgba.data(), W, H, W * 4)) << c.name;
			EXPECT_GE(PSNR(rgba.data(), expected(pictures), W * H), 40.0) << c.name << " picture " << pictures;
			// The half picture goes into the front of the same buffer, with rows of 48 * 4 = 192
			// bytes, which is W * 2.
			ASSERT_TRUE(scaler.toRGBA(decoder.picture(), rgba.data(), W / 2, H / 2, W * 2)) << c.name;
			// A half-size picture takes 48 * 32 * 4 = 6144 bytes, the same number as W * H, hence
			// the step between pictures.
			EXPECT_GE(PSNR(rgba.data(), reinterpret_cast<const uint8*>(half.data()) + pictures * W * H, W * H / 4), 40.0)
				<< c.name << " picture " << pictures << " at half size";
			++pictures;
		}
		// Without this a decoder that stopped early would pass, having compared nothing.
		EXPECT_EQ(pictures, Pictures) << c.name;

		// The player's capture of its first picture converts alike.
		if (std::string(c.name).ends_with(".mp4"))
		{
			// The player goes by the extension and refuses .mkv, so its capture is compared for
			// the .mp4 cases, against picture 0 of the reference.
			ASSERT_TRUE(player.open(Unicode::FromUTF8(path))) << c.name;
			Image frame;
			ASSERT_TRUE(player.getFrame(frame)) << c.name;
			ASSERT_EQ(frame.width(), W) << c.name;
			ASSERT_EQ(frame.height(), H) << c.name;
			EXPECT_GE(PSNR(frame.dataAsUint8(), expected(0), W * H), 40.0) << c.name << " captured";
		}
	}
}

TEST_F(VideoPlayer, PlayRightAfterStopRestartsTheClipEveryTime)
{
	ASSERT_TRUE(player.open(Unicode::FromUTF8(clip("restart.mp4", "yellow", 3.0))));
	ASSERT_TRUE(player.playFullSize());
	// The decoding thread is met at different points of its work: just after the start, mid-queue, waiting for room.
	for (int turn = 0; turn < 24; ++turn)
	{
		// The waits go 0, 15, 30, 45 ms and round again, so 24 turns meet each of them six times.
		std::this_thread::sleep_for(std::chrono::milliseconds(turn % 4 * 15));
		player.stop();
		ASSERT_TRUE(player.playFullSize()) << "turn " << turn;
		// The turn before ran the clock past 0.08, so a clock that merely carried on would fail
		// this check. The wait that follows shows that the new run really moves.
		EXPECT_LT(player.posSec(), 0.05) << "turn " << turn << ": the clock starts again from 0";
		ASSERT_TRUE(ClockPasses(player, 0.08)) << "turn " << turn << ": the clock stands at " << player.posSec();
		EXPECT_EQ(player.state(), PlayerState::Started) << "turn " << turn;
		EXPECT_TRUE(player.isVideoActive()) << "turn " << turn;
	}
}

TEST_F(VideoPlayer, AClipPlayedToItsEndIsSilentUntilTheNextPlayWhichPlaysItWhole)
{
	// 0.6 s of tone: 60 blocks of 10 ms, a few of them lost to the codec's edges.
	ASSERT_TRUE(player.open(Unicode::FromUTF8(clip("tone.mp4", "red", 0.6))));
	// The second run plays again without another open(), so it also shows that the clip was taken
	// back to its start.
	for (int run = 0; run < 2; ++run)
	{
		ASSERT_TRUE(player.playFullSize()) << "run " << run;
		const int heard = heardBlocks(std::chrono::milliseconds(30000), true);
		EXPECT_EQ(player.state(), PlayerState::Stopped) << "run " << run;
		EXPECT_GE(heard, 50) << "run " << run << ": the whole clip is heard";
		// The upper bound catches sound that is heard twice, such as a rest of the first run mixed
		// into the second.
		EXPECT_LE(heard, 64) << "run " << run;
		// Renders a further second, 100 blocks, and none of them may be heard.
		EXPECT_EQ(heardBlocks(std::chrono::milliseconds(1000), false), 0) << "run " << run << ": nothing sounds once the clip ended";
		EXPECT_FALSE(player.isPlaying());
	}
}

TEST(VideoPlayerEvents, RestartsAndEndsThroughTheWindowThread)
{
	// The engine's own player and sound device (SDL's dummy driver), its events carried by SDL to the window
	// procedure on this thread while another thread plays, as the engine's main thread does.
	coretest::LoggedEngine engine{ { "zero" } };
	ASSERT_TRUE(engine.logger().init());
	const std::string restart = engine.folder.native("restart.mp4"), tone = engine.folder.native("tone.mp4");
	ASSERT_TRUE(MakeColourClip(restart, "yellow", 64, 48, 3.0));
	ASSERT_TRUE(MakeColourClip(tone, "red", 64, 48, 0.6));
	ASSERT_TRUE(TovelEngine::GetSound()->init());
	// The 0 keeps a driver that is already set in the environment. This has to come before
	// InitVideo(), as SDL picks its video driver when it starts.
	setenv("SDL_VIDEODRIVER", "offscreen", 0);
	// Called on the thread that runs the message loop below, before video is started on it.
	platform::SetWindowThread();
	ASSERT_TRUE(platform::InitVideo());

	ITovelMediaPlayer& player = *TovelEngine::GetMediaPlayer();
	std::atomic<bool> done{ false };
	// Only the second thread touches this until join(), after which this thread reads it, so it
	// needs no lock.
	std::vector<std::string> faults;
	// Plays the part of the engine's main thread. Problems are noted as text and checked after the
	// join, and the first one ends the remaining steps because each of them asks for
	// faults.empty().
	std::thread main([&] {
		const auto fault = [&](const std::string& what) {
			faults.push_back(what + " (playing " + std::to_string(player.isPlaying()) + ", clock " + std::to_string(player.posSec()) + ")");
		};
		if (!player.open(Unicode::FromUTF8(restart)) || !player.isReady())
			fault("open: no picture came through the window thread");
		else if (!player.playFullSize())
			fault("first play");
		// The same waits and restarts as in the fixture's test, but now stop and start events pass
		// through the message loop and may arrive late.
		for (int turn = 0; faults.empty() && turn < 16; ++turn)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(turn % 4 * 15));
			player.stop();
			if (!player.playFullSize() || !ClockPasses(player, 0.08))
				fault("turn " + std::to_string(turn) + ": restart");
		}
		if (faults.empty() && !(player.open(Unicode::FromUTF8(tone)) && player.playFullSize()))
			fault("the short clip");
		const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
		// isPlaying() has to turn false by way of an event handled on the other thread; after 30 s
		// the wait is given up and noted as a fault.
		while (faults.empty() && player.isPlaying() && std::chrono::steady_clock::now() < limit)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		if (faults.empty() && player.isPlaying())
			fault("the end did not come through");
		if (faults.empty() && (!player.playFullSize() || !ClockPasses(player, 0.08)))
			fault("play after the end");
		// The player is stopped while the loop still handles messages. done is set last, because
		// the loop ends once it sees it.
		player.stop();
		done = true;
	});
	// Handles one message at a time and waits when there is none, looking at done after each.
	while (!done)
	{
		platform::Message message;
		if (platform::PeekMessage(message) == platform::PeekResult::Message)
			WindowProc(message);
		else
			platform::WaitForWindowWork(5);
	}
	// The thread must have ended before its list of faults is read and before video is shut down.
	main.join();
	EXPECT_EQ(faults, std::vector<std::string>{});
	platform::QuitVideo();
}
