/*
 * Records short clips with VideoWriter into the fixture's folder and judges them from outside, by
 * decoding them with the ffmpeg and ffprobe command line tools. The pictures are either two flat
 * halves, whose mean colours survive lossy coding, or pseudo-random noise, which makes the output
 * big enough to meet a file size limit. The later tests put an older file at the target path,
 * break the recording by a size limit, a kill signal or an injected fault, and then check that
 * file, the folder's contents and the log. A clip is decoded after close(), because until then the
 * path still shows what was there before.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <Engine/Audio/VideoWriter.hpp>
#include <Engine/Image/Image.hpp>
#include "Core/CoreTestSupport.hpp"
#include "VideoTestSupport.hpp"
#include "support/FaultyFiles.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	class VideoWriting : public ::testing::Test
	{
	protected:
		// A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
		// logger that did not start.
		void SetUp() override { ASSERT_TRUE(engine.logger().init()); }
		// Searches the whole log, so it cannot tell how often or when a line was written. Tests
		// that need the exact lines use LogCapture.
		bool logged(const std::string& text) const { return engine.log().find(text) != std::string::npos; }

		coretest::LoggedEngine engine{ { "zero" } };
	};

	// Red on top, blue below: a picture written upside down shows at once.
	Image TopRedBottomBlue(uint32 width, uint32 height)
	{
		// The image starts blue and the upper height / 2 rows are painted over, so an odd height
		// keeps its middle row blue: 49 rows become 24 red and 25 blue.
		Image image(width, height, Color(0, 0, 255));
		for (uint32 y = 0; y < height / 2; ++y)
			for (uint32 x = 0; x < width; ++x)
				image[y][x] = Color(255, 0, 0);
		return image;
	}

	// The mean colour of a few rows of a decoded RGBA frame.
	Color RowsMean(const std::vector<uint8>& rgba, int width, int fromRow, int toRow)
	{
		uint64 sum[3] = {};
		uint64 n = 0;
		// The rows are fromRow up to but not including toRow, and nothing checks them against the
		// frame's size. Alpha is skipped: with width 64, the green of pixel (2, 1) is at (64 + 2)
		// * 4 + 1 = 265.
		for (int y = fromRow; y < toRow; ++y)
			for (int x = 0; x < width; ++x, ++n)
				for (int c = 0; c < 3; ++c)
					sum[c] += rgba[(std::size_t(y) * width + x) * 4 + c];
		// An empty row range leaves n at 0; dividing by 1 then gives black instead of a division
		// by zero.
		n = std::max<uint64>(n, 1);
		return Color(uint8(sum[0] / n), uint8(sum[1] / n), uint8(sum[2] / n));
	}

	// The tolerance holds for each channel by itself, not for their sum; 0 asks for the exact
	// colour.
	bool Near(const Color& a, const Color& b, int tolerance)
	{
		return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
	}

	// One letter per packet of the video stream: K for a key frame.
	std::string KeyFlags(const std::string& path)
	{
		// A packet without flags adds nothing here, so five packets give "KKKKK" only when all of
		// them are key frames. A failed ffprobe gives an empty string.
		std::string flags;
		for (char c : ToolOutput("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 '" + path + "'"))
			if (c != '\n' && c != '_')
				flags += c;
		return flags;
	}
}

TEST_F(VideoWriting, EveryWritableCodecWritesUprightFramesThatDecodeBack)
{
	struct Case
	{
		VideoCodec codec;
		const char* name;
		uint32 width, height;
		int decodedWidth, decodedHeight; // sides the codec cannot take are padded
		// Largest difference allowed per channel between a mean and the painted colour.
		// Uncompressed video must come back exact, hence its 0.
		int tolerance;
	};
	// The odd sizes show the padding: MSVC turns 62x46 into 64x48, the next multiples of 4, and
	// H.264 turns 65x49 into 66x50, the next even numbers.
	const Case cases[] = {
		{ VideoCodec::AVI_MSVC_4000, "msvc.avi", 64, 48, 64, 48, 40 },
		{ VideoCodec::AVI_MSVC_10000, "msvc-odd.avi", 62, 46, 64, 48, 40 },
		{ VideoCodec::AVI_IYUV, "iyuv.avi", 64, 48, 64, 48, 30 },
		{ VideoCodec::AVI_Cinepak, "cvid.avi", 64, 48, 64, 48, 60 },
		{ VideoCodec::AVI_Uncompressed, "dib.avi", 64, 48, 64, 48, 0 },
		// Rows of 9 bytes are padded to 12 in the file.
		{ VideoCodec::AVI_Uncompressed, "dib-3.avi", 3, 4, 3, 4, 0 },
		{ VideoCodec::H264, "h264.mp4", 64, 48, 64, 48, 30 },
		{ VideoCodec::H264, "h264-odd.mp4", 65, 49, 66, 50, 30 },
		{ VideoCodec::WMV1, "wmv1.wmv", 64, 48, 64, 48, 30 },
		{ VideoCodec::WMV2, "wmv2.wmv", 64, 48, 64, 48, 30 },
	};
	constexpr int Frames = 5;
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.name);
		const std::string path = engine.folder.native(c.name);
		VideoWriter writer;
		// VideoFrameRate is given as scale, then rate: { 1, 30 } lets each frame last 1/30 s.
		ASSERT_TRUE(writer.open(Unicode::FromUTF8(path), Size{ int32(c.width), int32(c.height) }, c.codec, VideoFrameRate{ 1, 30 }));
		EXPECT_TRUE(writer.isOpened());
		const Image frame = TopRedBottomBlue(c.width, c.height);
		for (int i = 0; i < Frames; ++i)
			ASSERT_TRUE(writer.writeFrame(frame));
		writer.close();
		EXPECT_FALSE(writer.isOpened());

		// DecodeWithFFmpeg appends ".rgba" to its second argument, so the raw pictures go to a
		// file of their own beside the clip.
		const DecodedVideo decoded = DecodeWithFFmpeg(path, engine.folder.native(std::string(c.name) + ".check"));
		EXPECT_EQ(decoded.width, c.decodedWidth);
		EXPECT_EQ(decoded.height, c.decodedHeight);
		// The helper returns no frames when a tool fails. Without this stop the loop below would
		// then have nothing to compare and would pass.
		ASSERT_EQ(decoded.frames.size(), std::size_t(Frames));
		// Rows next to the colour edge are left out: codecs blur across it.
		const int h = int(c.height);
		// With 48 rows the ranges are 0 to 19 and 28 to 47. With 4 rows a margin of 4 would leave
		// both ranges empty, so there is none.
		const int edge = h <= 4 ? 0 : 4;
		for (const auto& f : decoded.frames)
		{
			// The decoded width is the row stride: h264-odd has rows of 66 pixels, and stepping by
			// 65 would drift by one pixel a row. The row ranges come from the written height, so
			// padding rows at the bottom stay out of the mean.
			EXPECT_TRUE(Near(RowsMean(f, decoded.width, 0, h / 2 - edge), Color(255, 0, 0), c.tolerance));
			EXPECT_TRUE(Near(RowsMean(f, decoded.width, h / 2 + edge, h), Color(0, 0, 255), c.tolerance));
		}
		// This leans on the order of the VideoCodec values: each codec up to AVI_Uncompressed must
		// make every frame a key frame. A new value placed before it falls under the same rule.
		if (c.codec <= VideoCodec::AVI_Uncompressed)
		{
			EXPECT_EQ(KeyFlags(path), std::string(Frames, 'K'));
		}
	}
}

// One writer is opened several times in a row, which also shows that it can be used again after a
// close.
TEST_F(VideoWriting, RefusalsAndFiles)
{
	VideoWriter never;
	EXPECT_FALSE(never.writeFrame(TopRedBottomBlue(8, 8)));

	VideoWriter writer;
	// Nothing has made a/b yet, so open() has to create the missing folders itself.
	ASSERT_TRUE(writer.open(engine.folder.path("a/b/wide.mp4"), Size{ 128, 72 }, VideoCodec::H264, VideoFrameRate{ 1, 60 }));
	EXPECT_FALSE(writer.writeFrame(TopRedBottomBlue(64, 48))) << "a frame of another size";
	// Neither refused frame may reach the file: the decode below finds one frame, the accepted
	// one.
	EXPECT_FALSE(writer.writeFrame(Image()));
	EXPECT_TRUE(writer.writeFrame(TopRedBottomBlue(128, 72))) << "the writer stays open";
	// A copy shares the writer.
	VideoWriter copy = writer;
	// Closing through the copy has to finish the file as well, since the original is not closed
	// before the clip is decoded.
	copy.close();
	EXPECT_FALSE(writer.isOpened());
	EXPECT_EQ(DecodeWithFFmpeg(engine.folder.native("a/b/wide.mp4"), engine.folder.native("wide")).frames.size(), 1u);

	// This text is no video, so one decoded frame proves that the old content was replaced and not
	// added to.
	engine.folder.write("old.avi", std::string("an older file in the way"));
	ASSERT_TRUE(writer.open(engine.folder.path("old.avi"), Size{ 16, 16 }, VideoCodec::AVI_Uncompressed, VideoFrameRate{ 1, 10 }));
	ASSERT_TRUE(writer.writeFrame(TopRedBottomBlue(16, 16)));
	writer.close();
	EXPECT_EQ(DecodeWithFFmpeg(engine.folder.native("old.avi"), engine.folder.native("old")).frames.size(), 1u);
	ASSERT_TRUE(writer.open(engine.folder.path("new/folder/x.avi"), Size{ 16, 16 }, VideoCodec::AVI_Cinepak, VideoFrameRate{ 1, 10 }));
	// Checked before any frame is written or the writer closed: the folders are made by open()
	// itself.
	EXPECT_TRUE(engine.folder.exists("new/folder"));
	writer.close();

	EXPECT_FALSE(writer.open(engine.folder.path("s.mp4"), Size{ 16, 16 }, VideoCodec::H264, VideoFrameRate{ 0, 10 })) << "scale 0";
	for (VideoCodec codec : { VideoCodec::WMV3, VideoCodec::WVC1 })
		EXPECT_FALSE(writer.open(engine.folder.path("w.wmv"), Size{ 16, 16 }, codec, VideoFrameRate{ 1, 10 }));
	// Each line names its codec, so the two refusals can be told apart in the shared log.
	EXPECT_TRUE(logged("MFVideoWriter::open() : WMV3 を書き出すエンコーダーがこのシステムにありません。"));
	EXPECT_TRUE(logged("MFVideoWriter::open() : WVC1 を書き出すエンコーダーがこのシステムにありません。"));
	EXPECT_FALSE(engine.folder.exists("w.wmv"));
	// H.264 opened without trouble as .mp4 above, so what is refused here is the file extension.
	EXPECT_FALSE(writer.open(engine.folder.path("x.nosuchformat"), Size{ 16, 16 }, VideoCodec::H264, VideoFrameRate{ 1, 10 }));
	EXPECT_TRUE(logged("failed: initializeSinkWriter()"));
}

TEST_F(VideoWriting, FramesGivenTheirOwnTimesKeepThem)
{
	// Frames 100 ms apart in a 60 fps stream play for 100 ms each; the last one for 1/60 s.
	VideoWriter writer;
	ASSERT_TRUE(writer.open(engine.folder.path("slow.mp4"), Size{ 32, 32 }, VideoCodec::H264, VideoFrameRate{ 1, 60 }));
	// Times are in units of 100 ns: 1000000 is 0.1 s, so the tenth frame starts at 0.9 s.
	for (int i = 0; i < 10; ++i)
		ASSERT_TRUE(writer.writeFrame(TopRedBottomBlue(32, 32), int64(i) * 1000000));
	writer.close();
	// About 0.917 s is expected. Had the given times been ignored, ten frames at 60 fps would last
	// 0.167 s, far outside the tolerance.
	EXPECT_NEAR(VideoDuration(engine.folder.native("slow.mp4")), 0.9 + 1.0 / 60, 0.03);
}

// The threads of this process, as the system counts them.
static int ProcessThreads()
{
	// Linux keeps the count in a line such as "Threads:", a tab and the number. The 8 skips the
	// label, and atoi skips the tab.
	std::ifstream in("/proc/self/status");
	for (std::string line; std::getline(in, line);)
		if (line.rfind("Threads:", 0) == 0)
			return std::atoi(line.c_str() + 8);
	// Without that line the answer is -1, which the caller's check for more than 0 turns into a
	// failure.
	return -1;
}

TEST_F(VideoWriting, OneEncoderThreadEncodesInTheThreadThatWrites)
{
	// Counted before open() and again while the writer is still open, because threads that end in
	// close() would no longer show afterwards.
	const int before = ProcessThreads();
	ASSERT_GT(before, 0);
	VideoWriter writer;
	ASSERT_TRUE(writer.open(engine.folder.path("one.mp4"), Size{ 320, 240 }, VideoCodec::H264, VideoFrameRate{ 1, 60 }, 1));
	// 166667 units of 100 ns are 1/60 s, rounded, which matches the stream's rate.
	for (int i = 0; i < 12; ++i)
		ASSERT_TRUE(writer.writeFrame(TopRedBottomBlue(320, 240), int64(i) * 166667));
	EXPECT_EQ(ProcessThreads(), before) << "no thread of the encoder's own";
	writer.close();
	EXPECT_EQ(DecodeWithFFmpeg(engine.folder.native("one.mp4"), engine.folder.native("one")).frames.size(), 12u);
}

TEST_F(VideoWriting, ARecordingReplacesTheFileAtThePathOnlyWhenComplete)
{
	// Noise does not compress: a second of it takes far more than the size limit below.
	Image noise(128, 72);
	// A fixed seed gives the same noise on each run. The uint32 arithmetic wraps by design, and
	// the colours come from the three upper bytes because the low bits of such a generator repeat
	// after short periods.
	uint32 seed = 1;
	for (uint32 y = 0; y < 72; ++y)
		for (uint32 x = 0; x < 128; ++x)
		{
			seed = seed * 1664525u + 1013904223u;
			noise[y][x] = Color(uint8(seed >> 24), uint8(seed >> 16), uint8(seed >> 8));
		}
	// Reads the folder anew at each call, so a leftover part file would show up. The names are
	// sorted because directory_iterator promises no order.
	const auto files = [&] {
		std::vector<std::string> names;
		for (const auto& e : std::filesystem::directory_iterator(engine.folder.native("clips")))
			names.push_back(e.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	};
	engine.folder.write("clips/clip.mp4", "older file");
	VideoWriter writer;
	{
		// The block ends the limit before the second recording, and close() stands inside it so
		// that finishing the file meets the limit too.
		FileSizeLimit full(16 * 1024);
		ASSERT_TRUE(full.active());
		ASSERT_TRUE(writer.open(engine.folder.path("clips/clip.mp4"), Size{ 128, 72 }, VideoCodec::H264, VideoFrameRate{ 1, 60 }));
		for (int i = 0; i < 60; ++i)
			writer.writeFrame(noise);
		writer.close();
	}
	EXPECT_TRUE(engine.folder.read("clips/clip.mp4") == "older file") << "a recording that could not be finished";
	EXPECT_EQ(files(), (std::vector<std::string>{ "clip.mp4" }));

	ASSERT_TRUE(writer.open(engine.folder.path("clips/clip.mp4"), Size{ 128, 72 }, VideoCodec::H264, VideoFrameRate{ 1, 60 }));
	for (int i = 0; i < 3; ++i)
		ASSERT_TRUE(writer.writeFrame(noise));
	// New data must be kept apart from the target until close() puts the finished recording in its
	// place.
	EXPECT_TRUE(engine.folder.read("clips/clip.mp4") == "older file") << "while it is being written";
	writer.close();
	// The scratch file goes beside the clips folder, not into it; otherwise decoded.rgba would
	// appear in the listing checked next.
	EXPECT_EQ(DecodeWithFFmpeg(engine.folder.native("clips/clip.mp4"), engine.folder.native("decoded")).frames.size(), 3u);
	EXPECT_EQ(files(), (std::vector<std::string>{ "clip.mp4" }));
}

namespace
{
	// Noise does not compress: every codec writes about as much as it may.
	Image Noise(uint32 width, uint32 height, uint32 seed)
	{
		// Callers pass the frame number as the seed, so successive frames differ. A repeated
		// picture would cost a codec that stores differences next to nothing.
		Image noise(width, height);
		for (uint32 y = 0; y < height; ++y)
			for (uint32 x = 0; x < width; ++x)
			{
				seed = seed * 1664525u + 1013904223u;
				noise[y][x] = Color(uint8(seed >> 24), uint8(seed >> 16), uint8(seed >> 8));
			}
		return noise;
	}

	std::vector<std::string> FilesIn(const std::string& folder)
	{
		std::vector<std::string> names;
		for (const auto& e : std::filesystem::directory_iterator(folder))
			names.push_back(e.path().filename().string());
		std::sort(names.begin(), names.end());
		return names;
	}

	// The lines logged that name the file.
	std::vector<std::string> LinesNaming(const LogCapture& log, const std::string& path)
	{
		// Matches the path anywhere in the text, so a longer path that begins with it counts too.
		// Comparing the whole result with a single line proves that the failure was logged exactly
		// once.
		std::vector<std::string> lines;
		for (const auto& [level, text] : log.texts())
			if (text.find(path) != std::string::npos)
				lines.push_back(text);
		return lines;
	}

	std::string FailureLine(const std::string& path, const std::string& step, const std::string& reason)
	{
		// The step is 作成 for creating, 書き込み for writing, クローズ for closing or 置き換え for replacing;
		// the reason is the system's text for the error.
		return "ファイル \"" + path + "\" を保存できませんでした (" + step + ": " + reason + ")";
	}

	struct WriterCase
	{
		VideoCodec codec;
		const char* name;
	};
	// Every writer kind: AVI uncompressed and compressed, H.264 in MP4, WMV2.
	const WriterCase Writers[] = {
		{ VideoCodec::AVI_Uncompressed, "dib.avi" },
		{ VideoCodec::AVI_MSVC_4000, "msvc.avi" },
		{ VideoCodec::H264, "h264.mp4" },
		{ VideoCodec::WMV2, "wmv2.wmv" },
	};
	// One frame is 320 * 240 * 3 = 230400 bytes before compression, many times the 16 KiB limit
	// used below.
	constexpr uint32 NoiseW = 320, NoiseH = 240;
	const std::string Older = "an older file, kept byte for byte";
}

TEST_F(VideoWriting, OpenRemovesNothingAndRefusesAFolderAtThePath)
{
	// One capture serves all the cases, since each uses its own folder name and LinesNaming picks
	// the lines by path.
	LogCapture log;
	for (const WriterCase& c : Writers)
	{
		SCOPED_TRACE(c.name);
		const std::string folder = std::string("folder-") + c.name;
		engine.folder.write(folder + "/inside.txt", "kept");
		VideoWriter writer;
		EXPECT_FALSE(writer.open(engine.folder.path(folder), Size{ 16, 16 }, c.codec, VideoFrameRate{ 1, 10 }));
		EXPECT_FALSE(writer.isOpened());
		EXPECT_EQ(engine.folder.read(folder + "/inside.txt"), "kept");
		EXPECT_EQ(LinesNaming(log, engine.folder.native(folder)),
			std::vector<std::string>{ FailureLine(engine.folder.native(folder), "作成", "Is a directory") });

		// An open that answers false for its size leaves the file at the path too.
		const std::string older = std::string("older-") + c.name;
		engine.folder.write(older, Older);
		EXPECT_FALSE(writer.open(engine.folder.path(older), Size{ 0, 0 }, c.codec, VideoFrameRate{ 1, 10 }));
		EXPECT_EQ(engine.folder.read(older), Older);
	}
}

TEST_F(VideoWriting, AWriterKilledPartWayLeavesTheOlderFile)
{
	// The child is forked where it stands, so it writes into this test's folder.
	GTEST_FLAG_SET(death_test_style, "fast");
	for (const WriterCase& c : Writers)
	{
		SCOPED_TRACE(c.name);
		engine.folder.write(c.name, Older);
		// The statement runs in the forked child. SIGKILL cannot be caught, so no destructor or
		// handler gets to tidy up, and the older file survives because nothing has touched it
		// before close().
		EXPECT_EXIT(
			{
				VideoWriter writer;
				if (writer.open(engine.folder.path(c.name), Size{ int32(NoiseW), int32(NoiseH) }, c.codec, VideoFrameRate{ 1, 30 }))
					for (uint32 i = 0; i < 10; ++i)
						writer.writeFrame(Noise(NoiseW, NoiseH, i));
				std::raise(SIGKILL);
			},
			::testing::KilledBySignal(SIGKILL), "");
		EXPECT_EQ(engine.folder.read(c.name), Older);
	}
}

TEST_F(VideoWriting, EveryWriterOnAFullDiskAnswersFalseLogsOnceAndKeepsTheOlderFile)
{
	for (const WriterCase& c : Writers)
	{
		SCOPED_TRACE(c.name);
		const std::string folder = std::string("full-") + c.name;
		const std::string target = folder + "/" + c.name;
		engine.folder.write(target, Older);
		LogCapture log;
		VideoWriter writer;
		std::vector<bool> written;
		{
			FileSizeLimit full(16 * 1024);
			// Without the limit in force the writes would fit, and the checks below would fail for
			// the wrong reason.
			ASSERT_TRUE(full.active());
			ASSERT_TRUE(writer.open(engine.folder.path(target), Size{ int32(NoiseW), int32(NoiseH) }, c.codec, VideoFrameRate{ 1, 30 }));
			for (uint32 i = 0; i < 30; ++i)
				written.push_back(writer.writeFrame(Noise(NoiseW, NoiseH, i)));
			writer.close();
		}
		// For { true, false, false } this points at index 1 and no true follows. If nothing
		// failed, the count over the empty rest would be 0 as well, so the first check is needed
		// too.
		const auto firstFalse = std::find(written.begin(), written.end(), false);
		EXPECT_NE(firstFalse, written.end()) << "a write that did not fit answers false";
		EXPECT_EQ(std::count(firstFalse, written.end(), true), 0) << "and so does every write after it";
		// Thirty attempts and a close must leave one line between them: later failures stay
		// silent.
		EXPECT_EQ(LinesNaming(log, engine.folder.native(target)),
			std::vector<std::string>{ FailureLine(engine.folder.native(target), "書き込み", "File too large") });
		EXPECT_EQ(engine.folder.read(target), Older);
		EXPECT_EQ(FilesIn(engine.folder.native(folder)), std::vector<std::string>{ c.name });
	}
}

TEST_F(VideoWriting, ACloseOrSyncThatLosesTheFileIsLoggedAndKeepsTheOlderFile)
{
	struct Case
	{
		WriterCase writer;
		bool failSync; // otherwise the close fails
	};
	const Case cases[] = {
		{ Writers[0], false },
		{ Writers[1], false },
		{ Writers[2], false },
		{ Writers[3], false },
		{ Writers[0], true },
		{ Writers[2], true },
	};
	for (const Case& c : cases)
	{
		// The fault kind is part of the name because dib.avi and h264.mp4 run twice and each run
		// needs its own folder.
		const std::string folder = std::string(c.failSync ? "sync-" : "close-") + c.writer.name;
		SCOPED_TRACE(folder);
		const std::string target = folder + "/" + c.writer.name;
		engine.folder.write(target, Older);
		// The fault is set for the folder, not for the target's name, so it does not depend on
		// what the file is called while it is being written.
		faulty::Scope faults;
		(c.failSync ? faulty::FailSync : faulty::FailCloseOfWritten)(folder + "/");
		LogCapture log;
		VideoWriter writer;
		ASSERT_TRUE(writer.open(engine.folder.path(target), Size{ 64, 48 }, c.writer.codec, VideoFrameRate{ 1, 30 }));
		for (uint32 i = 0; i < 3; ++i)
			EXPECT_TRUE(writer.writeFrame(Noise(64, 48, i)));
		writer.close();
		// Proves that the injected fault was really met during the recording.
		EXPECT_GT(faulty::FailedCalls(), 0);
		// A failed sync is reported under the replacing step and a failed close under the closing
		// step.
		EXPECT_EQ(LinesNaming(log, engine.folder.native(target)),
			std::vector<std::string>{ FailureLine(engine.folder.native(target), c.failSync ? "置き換え" : "クローズ", "Input/output error") });
		EXPECT_EQ(engine.folder.read(target), Older);
		EXPECT_EQ(FilesIn(engine.folder.native(folder)), std::vector<std::string>{ c.writer.name });
	}
}
