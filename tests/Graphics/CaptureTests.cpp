/*
 * Tests screenshots, GIF and video recordings and the claiming of file names through a whole
 * engine on a recording back end. A test requests a capture or begins a recording, calls present
 * to produce frames, ends the recording and then reads the file back with giflib or the FFmpeg
 * tools. Files are written beside the frames, so waitForRecordings has to come before a file is
 * read; called between presents, it also keeps frames from being dropped. Most timing tests
 * replace the clock, so frame times do not depend on the machine.
 */
#include <gtest/gtest.h>
#include <gif_lib.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include "GraphicsTestSupport.hpp"
#include "Audio/VideoTestSupport.hpp"
#include "support/FaultyFiles.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/Time.hpp>
#include <Engine/Graphics/ScreenCapture.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	using test::GraphicsEngine;
	using test::RecordingFactory;

	namespace
	{
		struct GifFrames
		{
			// The delays are in hundredths of a second, the unit of the GIF format.
			int width = 0, height = 0;
			std::vector<int> delays;
		};

		// The frames of a GIF file as giflib reads them; empty when it cannot be read.
		GifFrames ReadGif(const std::string& path)
		{
			GifFrames result;
			int error = 0;
			GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
			if (!gif)
				return result;
			if (DGifSlurp(gif) == GIF_OK)
			{
				result.width = gif->SWidth;
				result.height = gif->SHeight;
				for (int i = 0; i < gif->ImageCount; ++i)
				{
					// Zeroed first, so a frame without a graphics control extension reports a
					// delay of 0 and fails the tests that expect 6 or 7.
					GraphicsControlBlock gcb{};
					DGifSavedExtensionToGCB(gif, i, &gcb);
					result.delays.push_back(gcb.DelayTime);
				}
			}
			DGifCloseFile(gif, &error);
			return result;
		}
	}

	class CaptureTest : public ::testing::Test
	{
	protected:
		D3D11SwapChain& chain() { return g.core().swapChain; }

		// The engine goes first: it waits for the files of the recordings still being written.
		test::TempFolder folder;
		GraphicsEngine g{ RecordingFactory() };
	};

	TEST_F(CaptureTest, EmptyPathCapturesWithoutAFile)
	{
		ASSERT_TRUE(g.ok);
		EXPECT_FALSE(g.graphics->hasNewCapture());
		// An empty path still asks for a capture, unlike none, which withdraws the request.
		g.graphics->requestScreenshot(String());
		ASSERT_TRUE(g.graphics->present());
		ASSERT_TRUE(g.graphics->hasNewCapture());
		const Image& capture = g.graphics->getCapturedScreen();
		EXPECT_EQ(capture.width(), 64u);
		EXPECT_EQ(capture.height(), 48u);
		EXPECT_FALSE(g.graphics->hasNewCapture()) << "taking the capture clears the flag";
		EXPECT_TRUE(std::filesystem::is_empty(folder.native()));

		// The request was consumed: the next frame captures nothing.
		ASSERT_TRUE(g.graphics->present());
		EXPECT_FALSE(g.graphics->hasNewCapture());
	}

	TEST_F(CaptureTest, ScreenshotIsWrittenAsPNG)
	{
		ASSERT_TRUE(g.ok);
		g.graphics->requestScreenshot(folder.path("shots/a.png"));
		ASSERT_TRUE(g.graphics->present());
		const Image saved(folder.path("shots/a.png"));
		EXPECT_EQ(saved.width(), 64u);
		EXPECT_EQ(saved.height(), 48u);

		// A file that cannot be written is reported in the log; the frame goes on.
		folder.write("blocker", std::string("x"));
		// The parent of this path is a plain file, so no folder can be made there and the save has
		// to fail. The capture itself is still delivered.
		g.graphics->requestScreenshot(folder.path("blocker/b.png"));
		EXPECT_TRUE(g.graphics->present());
		EXPECT_TRUE(g.graphics->hasNewCapture());
		EXPECT_FALSE(folder.exists("blocker/b.png"));

		// An empty optional cancels a request.
		g.graphics->requestScreenshot(folder.path("c.png"));
		g.graphics->requestScreenshot(none);
		ASSERT_TRUE(g.graphics->present());
		EXPECT_FALSE(folder.exists("c.png"));
	}

	TEST_F(CaptureTest, ScreenCaptureFunctionsDriveTheEnginesSwapChain)
	{
		ASSERT_TRUE(g.ok);
		ScreenCapture::SaveScreenshot(folder.path("shot.png"));
		ASSERT_TRUE(g.graphics->present());
		EXPECT_EQ(Image(folder.path("shot.png")).width(), 64u);

		ASSERT_TRUE(ScreenCapture::StartRecording(folder.path("rec.mp4"), { 32, 24 }));
		EXPECT_TRUE(chain().isVideoRecording());
		// Three frames are as many as a video recording may have waiting, so none is dropped
		// although the loop does not wait between presents.
		for (int i = 0; i < 3; ++i)
			ASSERT_TRUE(g.graphics->present());
		ScreenCapture::EndRecording();
		EXPECT_FALSE(chain().isVideoRecording());
		// The recording counts as ended at once, but its file may still be in the making; decoding
		// it before this wait could find it incomplete or absent.
		chain().waitForRecordings();
		const test::DecodedVideo video = test::DecodeWithFFmpeg(folder.native("rec.mp4"), folder.native("rec"));
		EXPECT_EQ(video.width, 32) << "the capture is scaled to the recording's size";
		EXPECT_EQ(video.frames.size(), 3u);
	}

	TEST_F(CaptureTest, DefaultPathIsTheScreenshotFolderAndTheTime)
	{
		const std::string path = Unicode::ToUTF8(D3D11SwapChain::DefaultCapturePath(u".png"));
		const std::string initial = Unicode::ToUTF8(FileSystem::InitialPath());
		// Searching backwards from position 0 can match only at the start, so this is a test for
		// the prefix.
		ASSERT_EQ(path.rfind(initial, 0), 0u) << path;
		// The pattern takes the initial path with or without a closing slash; the check after it
		// rules out a doubled one.
		EXPECT_TRUE(std::regex_match(path.substr(initial.size()), std::regex(R"((/?)Screenshot/\d{8}-\d{6}-\d{3}\.png)"))) << path;
		EXPECT_EQ(path.find("//"), std::string::npos) << path;
	}

	TEST(CaptureKeysTest, SettingsAndKeys)
	{
		using R = D3D11SwapChain::KeyRequests;
		// The expected pair is the screenshot request, then the video request. Control decides
		// which of the two PrintScreen means, and each setting switches off just its own request.
		struct Case { bool screenshotKey, videoKey, printScreen, control; R expected; };
		const Case cases[] = {
			{ true, true, true, false, R{ true, false } },
			{ true, true, true, true, R{ false, true } },
			{ true, true, false, true, R{} },
			{ true, false, true, true, R{} },  // no video: Control+PrintScreen does nothing
			{ true, false, true, false, R{ true, false } },  // while PrintScreen still saves
			{ false, true, true, false, R{} },
			{ false, true, true, true, R{} },
		};
		for (const Case& c : cases)
			EXPECT_EQ(D3D11SwapChain::CaptureKeyRequests(c.screenshotKey, c.videoKey, c.printScreen, c.control), c.expected)
				<< c.screenshotKey << c.videoKey << c.printScreen << c.control;
	}

	TEST_F(CaptureTest, GIFFramesFollowTheClock)
	{
		ASSERT_TRUE(g.ok);
		uint32 now = 1000;
		// The clock reads now by reference, so the test moves time by assigning to it.
		chain().setClock([&] { return now; });
		const String path = folder.path("rec.gif");
		ASSERT_TRUE(g.graphics->beginGIFRecording(path, { 32, 24 }));
		EXPECT_FALSE(g.graphics->beginGIFRecording(folder.path("other.gif"), { 32, 24 })) << "one recording at a time";
		EXPECT_FALSE(folder.exists("other.gif"));

		// A present every 16.7 ms: the first frame at once, then on every fourth present.
		std::vector<int> capturedAt;
		for (int i = 0; i < 9; ++i)
		{
			// Integer division gives 0, 16, 33, 50, 66, 83, 100, 116 and 133 ms after the start.
			// With 60 ms between GIF frames, the present at 50 is too early and the one at 66 is
			// taken; the next is due from 126, which 116 misses and 133 meets.
			now = 1000 + uint32(i * 50 / 3);
			ASSERT_TRUE(g.graphics->present());
			if (g.graphics->hasNewCapture())
				capturedAt.push_back(i);
			// A recording keeping up: none of its frames is dropped.
			chain().waitForRecordings();
		}
		EXPECT_EQ(capturedAt, (std::vector<int>{ 0, 4, 8 }));
		g.graphics->endGIFRecording();
		EXPECT_FALSE(chain().isGIFRecording());
		chain().waitForRecordings();

		const GifFrames gif = ReadGif(folder.native("rec.gif"));
		EXPECT_EQ(gif.width, 32) << "frames are scaled to the recording's size";
		EXPECT_EQ(gif.height, 24);
		// Frames lie 66 and 67 ms apart, which in hundredths of a second comes out as 6 or 7
		// depending on the rounding.
		ASSERT_EQ(gif.delays.size(), 3u);
		for (int delay : gif.delays)
			EXPECT_TRUE(delay == 6 || delay == 7) << delay;
	}

	TEST_F(CaptureTest, AGIFRecordingTakesThePathOnlyWhenItEndsWhole)
	{
		ASSERT_TRUE(g.ok);
		folder.write("rec.gif", "older file");
		{
			// Not even the header fits.
			test::FileSizeLimit full(1);
			ASSERT_TRUE(full.active());
			EXPECT_FALSE(g.graphics->beginGIFRecording(folder.path("rec.gif"), { 32, 24 }));
		}
		EXPECT_FALSE(chain().isGIFRecording());
		EXPECT_EQ(folder.read("rec.gif"), "older file");

		// The refused start must leave nothing behind that would block this second one on the same
		// path.
		ASSERT_TRUE(g.graphics->beginGIFRecording(folder.path("rec.gif"), { 32, 24 }));
		ASSERT_TRUE(g.graphics->present());
		chain().waitForRecordings();
		EXPECT_TRUE(folder.read("rec.gif") == "older file") << "while it is being recorded";
		g.graphics->endGIFRecording();
		chain().waitForRecordings();
		EXPECT_EQ(ReadGif(folder.native("rec.gif")).delays.size(), 1u);
		std::vector<std::string> files;
		for (const auto& e : std::filesystem::directory_iterator(folder.native()))
			files.push_back(e.path().filename().string());
		// The listing also shows that no temporary file stays beside the finished one.
		EXPECT_EQ(files, (std::vector<std::string>{ "rec.gif" }));
	}

	TEST_F(CaptureTest, GIFRecordingRefusals)
	{
		ASSERT_TRUE(g.ok);
		struct Case { Size size; std::string name; };
		// A zero width, a negative height and a path whose parent is a plain file: each is refused
		// before a recording counts as running.
		for (const Case& c : { Case{ { 0, 10 }, "a.gif" }, Case{ { 10, -1 }, "b.gif" }, Case{ { 10, 10 }, "blocker/c.gif" } })
		{
			folder.write("blocker", std::string("x"));
			EXPECT_FALSE(g.graphics->beginGIFRecording(folder.path(c.name), c.size)) << c.name;
			EXPECT_FALSE(chain().isGIFRecording());
		}
		EXPECT_FALSE(g.graphics->beginVideoRecording(folder.path("v.mp4"), { 0, 48 }));
		EXPECT_FALSE(chain().isVideoRecording());
	}

	TEST_F(CaptureTest, VideoRecordingKeepsTheRealFrameTimes)
	{
		ASSERT_TRUE(g.ok);
		uint32 now = 5000;
		chain().setClock([&] { return now; });
		// The odd size checks the padding, which adds one column and one row.
		ASSERT_TRUE(g.graphics->beginVideoRecording(folder.path("Screenshot/rec.mp4"), { 33, 25 }));
		EXPECT_FALSE(g.graphics->beginVideoRecording(folder.path("other.mp4"), { 32, 24 })) << "one recording at a time";
		// Presents at 30 Hz into a 60 fps recording: each frame lasts its 33 ms, not 1/60 s.
		for (int i = 0; i < 10; ++i)
		{
			now = 5000 + uint32(i * 100 / 3);
			ASSERT_TRUE(g.graphics->present());
			EXPECT_TRUE(g.graphics->hasNewCapture()) << "every present is captured while recording";
			chain().waitForRecordings();
		}
		g.graphics->endVideoRecording();
		EXPECT_FALSE(chain().isVideoRecording());
		chain().waitForRecordings();

		const test::DecodedVideo video = test::DecodeWithFFmpeg(folder.native("Screenshot/rec.mp4"), folder.native("rec"));
		EXPECT_EQ(video.width, 34) << "odd sides are padded for H.264";
		EXPECT_EQ(video.height, 26);
		EXPECT_EQ(video.frames.size(), 10u);
		// The last frame is shown at 300 ms and lasts one 60 fps frame, about 317 ms in all. Ten
		// frames at a fixed 60 fps would give 167 ms, far outside the tolerance.
		EXPECT_NEAR(test::VideoDuration(folder.native("Screenshot/rec.mp4")), 0.3 + 1.0 / 60, 0.03);
	}

	// Each recording must fail in one of two ways, by a file size limit during writing or by an
	// error on close. In both the older file stays as it was, the log names the target once and no
	// other file is left in the folder.
	TEST_F(CaptureTest, ARecordingThatCannotBeKeptIsLoggedOnceAndLeavesTheOlderFile)
	{
		ASSERT_TRUE(g.ok);
		uint32 now = 1000;
		chain().setClock([&] { return now; });
		struct Case
		{
			const char* folder;
			const char* name;
			bool gif;
			bool fullDisk; // otherwise the file's close fails
			const char* line;
		};
		// The GIF's header (with its palette) fits, its first frame does not.
		const Case cases[] = {
			{ "full-gif", "rec.gif", true, true, "書き込み: File too large" },
			{ "full-mp4", "rec.mp4", false, true, "書き込み: File too large" },
			{ "close-gif", "rec.gif", true, false, "クローズ: Input/output error" },
			{ "close-mp4", "rec.mp4", false, false, "クローズ: Input/output error" },
		};
		const std::string older = "an older recording";
		for (const Case& c : cases)
		{
			SCOPED_TRACE(c.folder);
			const std::string target = std::string(c.folder) + "/" + c.name;
			folder.write(target, older);
			test::faulty::Scope faults;
			// The failure is tied to this case's own folder, and faults lives until the end of the
			// iteration, so it covers the close at the end of the recording.
			if (!c.fullDisk)
				test::faulty::FailCloseOfWritten(std::string(c.folder) + "/");
			test::LogCapture log;
			{
				// An optional lets the limit exist in the full-disk cases alone, yet last until
				// the recording is finished. It is lifted before the folder is checked.
				std::optional<test::FileSizeLimit> full;
				if (c.fullDisk)
					full.emplace(1024);
				ASSERT_TRUE(c.gif ? g.graphics->beginGIFRecording(folder.path(target), { 32, 24 })
								  : g.graphics->beginVideoRecording(folder.path(target), { 32, 24 }));
				for (int i = 0; i < 5; ++i)
				{
					// Steps of 100 ms exceed the 60 ms between GIF frames, so every present hands
					// a frame to either kind of recording.
					now += 100;
					ASSERT_TRUE(g.graphics->present());
					chain().waitForRecordings();
				}
				if (c.gif)
					g.graphics->endGIFRecording();
				else
					g.graphics->endVideoRecording();
				// The file is finished beside the frame: while the disk is still full or its close still fails.
				chain().waitForRecordings();
			}
			EXPECT_FALSE(chain().isGIFRecording());
			EXPECT_FALSE(chain().isVideoRecording());
			std::vector<std::string> lines;
			// Only lines that name the target are collected, so other messages do not count, while
			// a second report of the same failure would.
			for (const auto& [level, text] : log.texts())
				if (text.find(folder.native(target)) != std::string::npos)
					lines.push_back(text);
			EXPECT_EQ(lines, std::vector<std::string>{ "ファイル \"" + folder.native(target) + "\" を保存できませんでした (" + c.line + ")" });
			EXPECT_EQ(folder.read(target), older);
			std::vector<std::string> files;
			for (const auto& e : std::filesystem::directory_iterator(folder.native(c.folder)))
				files.push_back(e.path().filename().string());
			EXPECT_EQ(files, std::vector<std::string>{ c.name });
		}
	}
}

namespace tvl
{
	namespace
	{
		// The times of a video file's pictures in milliseconds, in order, as FFprobe reads them.
		std::vector<double> PictureTimes(const std::string& path)
		{
			std::vector<double> ms;
			// Packets are listed in the order they are stored, which with B-frames differs from
			// the order they are shown in; hence the sort at the end.
			const std::string text = test::ToolOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'");
			for (std::size_t at = 0; at < text.size();)
			{
				// A last line without a newline makes find return npos, which min turns into the
				// end of the text. The step to end + 1 then ends the loop.
				const std::size_t end = std::min(text.find('\n', at), text.size());
				double seconds = 0;
				// A line that does not start with a number is skipped.
				if (std::sscanf(text.substr(at, end - at).c_str(), "%lf", &seconds) == 1)
					ms.push_back(seconds * 1000.0);
				at = end + 1;
			}
			std::sort(ms.begin(), ms.end());
			return ms;
		}

		// A plain function carries no state of its own, so the tick it returns lives in a global
		// that the test sets.
		uint32 g_tick = 0;
		uint32 Tick() { return g_tick; }
	}

	TEST_F(CaptureTest, ARecordingThatFallsBehindDropsFramesAndKeepsTheTimesOfThoseItWrites)
	{
		ASSERT_TRUE(g.ok);
		uint32 now = 1000;
		chain().setClock([&] { return now; });
		test::LogCapture log;
		// Large frames for a small back buffer: the presents come far faster than the frames are encoded.
		const String path = folder.path("rec.mp4");
		ASSERT_TRUE(g.graphics->beginVideoRecording(path, { 1280, 720 }));
		constexpr int Presents = 40;
		// No wait for the recording here, unlike in the other tests: the queue has to fill up so
		// that frames are dropped.
		for (int i = 0; i < Presents; ++i)
		{
			ASSERT_TRUE(g.graphics->present());
			// Advanced after the present, so frames are shown at 0, 10, 20 and so on up to 390 ms.
			now += 10;
		}
		g.graphics->endVideoRecording();
		chain().waitForRecordings();

		const std::string line = "録画 \"" + folder.native("rec.mp4") + "\" の書き込みが追いつかないため、フレームを間引きます。";
		EXPECT_EQ(log.countText(LogLevel::Warning, line), 1u);
		const std::vector<double> times = PictureTimes(folder.native("rec.mp4"));
		ASSERT_FALSE(times.empty());
		// Fewer pictures than presents shows that frames really were dropped; otherwise the checks
		// on the times would prove little.
		EXPECT_LT(times.size(), std::size_t(Presents));
		EXPECT_NEAR(times.front(), 0.0, 0.5);
		for (std::size_t i = 0; i < times.size(); ++i)
		{
			// Each picture keeps the time its frame was shown at: a multiple of the 10 ms between presents.
			EXPECT_NEAR(times[i] / 10.0, std::round(times[i] / 10.0), 0.05) << times[i];
			if (i > 0)
			{
				EXPECT_GT(times[i], times[i - 1]);
			}
		}
	}

	TEST_F(CaptureTest, TheEndOfTheProgramFinishesTheFilesOfRecordingsStillRunning)
	{
		ASSERT_TRUE(g.ok);
		uint32 now = 1000;
		chain().setClock([&] { return now; });
		ASSERT_TRUE(g.graphics->beginVideoRecording(folder.path("rec.mp4"), { 64, 48 }));
		ASSERT_TRUE(g.graphics->beginGIFRecording(folder.path("rec.gif"), { 64, 48 }));
		// Three video frames and two GIF frames, as many as each may have waiting.
		for (const uint32 at : { 1000u, 1030u, 1100u })
		{
			now = at;
			ASSERT_TRUE(g.graphics->present());
		}
		// Frames may still wait to be written.
		g.engine.reset();

		std::vector<std::string> files;
		for (const auto& e : std::filesystem::directory_iterator(folder.native()))
			files.push_back(e.path().filename().string());
		// Directory iteration has no fixed order, so the names are sorted before they are
		// compared.
		std::sort(files.begin(), files.end());
		EXPECT_EQ(files, (std::vector<std::string>{ "rec.gif", "rec.mp4" })) << "no part file left";
		const test::DecodedVideo video = test::DecodeWithFFmpeg(folder.native("rec.mp4"), folder.native("frames"));
		EXPECT_EQ(video.width, 64);
		EXPECT_EQ(video.frames.size(), 3u);
		EXPECT_EQ(ReadGif(folder.native("rec.gif")).delays.size(), 2u);
	}

	TEST_F(CaptureTest, TheCaptureClockAcrossTheWrapOfTheTick)
	{
		ASSERT_TRUE(g.ok);
		// Puts the real clock back when the test is left, also when an ASSERT returns early;
		// otherwise later tests in the process would run on the frozen tick.
		struct Restore
		{
			~Restore() { Time::SetMillisecondSourceForTesting(nullptr); }
		} restore;
		Time::SetMillisecondSourceForTesting(&Tick);
		// At 2^31 the tick turns negative if read as signed, and at 2^32 it starts again from 0.
		for (const uint64 wrap : { uint64(1) << 31, uint64(1) << 32 })
		{
			SCOPED_TRACE(wrap);
			const std::string name = std::to_string(wrap);
			// The first frame 30 ms before the wrap; a present every 20 ms.
			const uint32 start = uint32(wrap - 30);
			g_tick = start;
			ASSERT_TRUE(g.graphics->beginVideoRecording(folder.path(name + ".mp4"), { 32, 24 }));
			ASSERT_TRUE(g.graphics->beginGIFRecording(folder.path(name + ".gif"), { 32, 24 }));
			for (int i = 0; i < 7; ++i)
			{
				// Unsigned addition wraps by itself: for 2^32 the start is 4294967266, the second
				// present falls 10 ms before the wrap and the third reads 10.
				g_tick = start + uint32(i * 20);
				ASSERT_TRUE(g.graphics->present());
				chain().waitForRecordings();
			}
			g.graphics->endVideoRecording();
			g.graphics->endGIFRecording();
			chain().waitForRecordings();

			const std::vector<double> times = PictureTimes(folder.native(name + ".mp4"));
			ASSERT_EQ(times.size(), 7u);
			// Times count from the first frame. A difference taken wrongly across the wrap would
			// show as a jump between the second and third picture.
			for (int i = 0; i < 7; ++i)
				EXPECT_NEAR(times[std::size_t(i)], i * 20.0, 0.5);
			// A GIF frame every 60 ms: at 0, 60 and 120.
			const GifFrames gif = ReadGif(folder.native(name + ".gif"));
			ASSERT_EQ(gif.delays.size(), 3u);
			for (int delay : gif.delays)
				EXPECT_TRUE(delay == 6 || delay == 7) << delay;
		}
	}
}

namespace tvl
{
	TEST(CaptureNameTest, ATakenNameGivesTheNextFreeOne)
	{
		test::TempFolder folder;
		folder.write("a.png", "older");
		folder.write("a_3.png", "another");
		struct Case { std::string path, expected; };
		// The order matters, because each claim leaves a file that the next case runs into. The
		// second claim of a.png finds a_2 claimed and a_3 present from the start, so it gets a_4.
		const Case cases[] = {
			{ "a.png", "a_2.png" },
			{ "a.png", "a_4.png" },
			{ "a.png", "a_5.png" },
			// A folder made for it; the number goes before the file's extension, never into a folder's name.
			{ "v1.2/cap", "v1.2/cap" },
			{ "v1.2/cap", "v1.2/cap_2" },
		};
		for (const Case& c : cases)
		{
			EXPECT_EQ(D3D11SwapChain::ClaimFreePath(folder.path(c.path)), folder.path(c.expected)) << c.path;
			EXPECT_EQ(folder.read(c.expected), "") << "taken at once, empty until the capture writes it";
		}
		EXPECT_EQ(folder.read("a.png"), "older");
		EXPECT_EQ(folder.read("a_3.png"), "another");
		// Releasing removes the claimed files, which are still empty; a_3.png is not in the list.
		for (const Case& c : cases)
			D3D11SwapChain::ReleaseCapturePath(folder.path(c.expected));
		EXPECT_FALSE(folder.exists("a_2.png")) << "an empty name nobody wrote goes back";
		EXPECT_TRUE(folder.exists("a_3.png")) << "a file that was not claimed stays";
	}

	TEST(CaptureNameTest, CapturesAtOnceNeverShareAName)
	{
		test::TempFolder folder;
		constexpr int Threads = 8, Each = 25;
		// Sized before the threads start, and each thread appends to its own element, so no lock
		// is needed.
		std::vector<std::vector<String>> taken(Threads);
		std::vector<std::thread> threads;
		for (int t = 0; t < Threads; ++t)
			threads.emplace_back([&, t] {
				for (int i = 0; i < Each; ++i)
					taken[std::size_t(t)].push_back(D3D11SwapChain::ClaimFreePath(folder.path("same.mp4")));
			});
		for (std::thread& t : threads)
			t.join();
		std::set<String> all;
		for (const std::vector<String>& names : taken)
			all.insert(names.begin(), names.end());
		// The set drops duplicates, so 8 threads with 25 claims each must leave 200 names; one
		// name given out twice would make it fewer.
		EXPECT_EQ(all.size(), std::size_t(Threads * Each));
		EXPECT_EQ(all.count(String()), 0u);
		for (const String& path : all)
			D3D11SwapChain::ReleaseCapturePath(path);
	}

	TEST_F(CaptureTest, ACaptureWritesTheNameItTookAndGivesBackOneItDidNotWrite)
	{
		ASSERT_TRUE(g.ok);
		folder.write("shot.png", "an older screenshot");
		const String taken = D3D11SwapChain::ClaimFreePath(folder.path("shot.png"));
		ASSERT_EQ(taken, folder.path("shot_2.png"));
		// The claimed file already exists but is empty. The capture has to write to that very name
		// instead of moving on to another.
		g.graphics->requestScreenshot(taken);
		ASSERT_TRUE(g.graphics->present());
		EXPECT_EQ(Image(folder.path("shot_2.png")).width(), 64u);
		EXPECT_EQ(folder.read("shot.png"), "an older screenshot");

		struct Case
		{
			const char* what;
			std::function<void(const String& path)> capture;
		};
		const Case cases[] = {
			{ "a screenshot request cancelled", [&](const String& path) {
				 g.graphics->requestScreenshot(path);
				 g.graphics->requestScreenshot(none);
			 } },
			{ "a screenshot request replaced", [&](const String& path) {
				 g.graphics->requestScreenshot(path);
				 // The empty path replaces the claimed one, so the present captures without a file
				 // and the claimed name has to be given back.
				 g.graphics->requestScreenshot(String());
				 ASSERT_TRUE(g.graphics->present());
			 } },
			{ "a screenshot that cannot be saved", [&](const String& path) {
				 g.graphics->requestScreenshot(path);
				 // The limit ends with this lambda, so the following checks and claims run without
				 // it.
				 test::FileSizeLimit full(1);
				 ASSERT_TRUE(full.active());
				 ASSERT_TRUE(g.graphics->present());
			 } },
		};
		for (const Case& c : cases)
		{
			const String path = D3D11SwapChain::ClaimFreePath(folder.path("next.png"));
			// Each case claims the same name. If an earlier one had left its file behind, the
			// claim would give next_2.png and stop the test here.
			ASSERT_EQ(path, folder.path("next.png")) << c.what;
			c.capture(path);
			EXPECT_FALSE(folder.exists("next.png")) << c.what;
		}
	}
}
