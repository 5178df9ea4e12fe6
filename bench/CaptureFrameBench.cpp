// A program drawing a 1024x768 picture that changes every frame (System::Update in the running engine), without
// a recording, while a video recording runs (H.264 in MP4, as Ctrl+PrintScreen starts it) and while a GIF
// recording runs. The three alternate in rounds within one run, so that a busy machine weighs on each alike. Printed
// per side: the median wall time a frame and its ratio to the frames without a recording, the frame thread's time in
// the call that ends the recording, and the frames a second the file kept (FFprobe counts them). Then the frame that
// takes a screenshot (PNG), one a round, against a frame without one.
// The picture is a DynamicTexture filled with new pixels every frame, as a program showing a picture it makes does;
// with "moving" it is one texture moved by 0-7 px frame by frame instead (a cheaper frame).
// Usage: CaptureFrameBench [ROUNDS [FRAMES [filled|moving]]]   (a Release build; needs a display, e.g. xvfb-run)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/D3D11Core.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Platform/Process/CommandLine.hpp>
#include "PeerBench.hpp"

namespace
{
	using Clock = std::chrono::steady_clock;
	using peerbench::Median;

	double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

	// A picture of the frame's size whose pixels all differ from their neighbours', so that every frame moving it
	// changes the whole window.
	tvl::Texture FramePicture(const tvl::Size& size)
	{
		tvl::Image picture(uint32_t(size.width), uint32_t(size.height));
		uint8_t* bytes = picture.dataAsUint8();
		for (std::size_t i = 0; i < picture.size_bytes(); ++i)
			bytes[i] = (i % 4 == 3) ? 255 : uint8_t(i * 7 + i / 4096);
		return tvl::Texture(picture);
	}

	// The pictures in a video or GIF file as FFprobe counts its packets; 0 when it cannot.
	int FramesIn(const std::string& file)
	{
		const std::string command = "ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 '" + file + "' 2>/dev/null";
		int n = 0;
		if (FILE* pipe = popen(command.c_str(), "r"))
		{
			if (std::fscanf(pipe, "%d", &n) != 1)
				n = 0;
			pclose(pipe);
		}
		return n;
	}

	std::string LoadAverage()
	{
		std::string load = "?";
		if (FILE* f = std::fopen("/proc/loadavg", "r"))
		{
			char text[64] = {};
			if (std::fgets(text, sizeof text, f))
				load.assign(text, strcspn(text, "\n"));
			std::fclose(f);
		}
		return load;
	}

	bool Resize(const tvl::Size& size)
	{
		tvl::TovelEngine::GetWindow()->resize(size);
		for (int frame = 0; frame < 300; ++frame)
		{
			if (tvl::TovelEngine::GetGraphics()->getResolution() == size)
				return true;
			if (!tvl::System::Update())
				return false;
		}
		return false;
	}

	struct Side
	{
		const char* name;
		// Starts the round's recording (nothing for the frames without one); false when it could not start.
		std::function<bool(int round)> begin;
		std::function<void()> end;
		// The file's extension; none for the side without a recording.
		const char* extension;
		// Frames a second the program showed, or the recording kept.
		std::vector<double> frameMs, endMs, rate;
	};
}

void Main()
{
	std::vector<std::string> args = tvl::platform::ProcessArguments().value_or(std::vector<std::string>{});
	const int rounds = args.size() > 1 ? std::max(1, std::atoi(args[1].c_str())) : 7;
	const int frames = args.size() > 2 ? std::max(10, std::atoi(args[2].c_str())) : 240;
	const tvl::Size size{ 1024, 768 };
	tvl::ITovelGraphics& graphics = *tvl::TovelEngine::GetGraphics();
	graphics.setVSync(false);
	if (!Resize(size))
	{
		std::fprintf(stderr, "the frame did not reach %dx%d\n", size.width, size.height);
		return;
	}
	const std::string folder = (std::filesystem::temp_directory_path() / ("tovel-capture-bench-" + std::to_string(getpid()))).string();
	std::filesystem::create_directories(folder);
	const auto path = [&](int round, const char* extension) { return tvl::Unicode::FromUTF8(folder + "/r" + std::to_string(round) + extension); };

	const bool filled = !(args.size() > 3 && args[3] == "moving");
	const tvl::Texture texture = FramePicture(size);
	tvl::Image picture(uint32_t(size.width), uint32_t(size.height));
	tvl::DynamicTexture dynamic(size.width, size.height, tvl::TextureFormat::R8G8B8A8_Unorm);
	uint32_t frame = 0;
	const auto run = [&](int count) {
		for (int i = 0; i < count; ++i, ++frame)
		{
			if (filled)
			{
				// New pixels every frame, as a program showing a picture it makes does.
				uint32_t* px = reinterpret_cast<uint32_t*>(picture.dataAsUint8());
				const std::size_t n = std::size_t(size.width) * std::size_t(size.height);
				for (std::size_t k = 0; k < n; ++k)
					px[k] = 0xFF000000u | ((uint32_t(k) * 2654435761u + frame * 40503u) & 0x00FFFFFFu);
				dynamic.fill(picture);
				dynamic.draw(tvl::Color(255, 255, 255, 255));
			}
			else
				texture.draw(tvl::Vec2(double(frame % 8), 0.0), tvl::Color(255, 255, 255, 255));
			if (!tvl::System::Update())
				return false;
		}
		return true;
	};

	std::vector<Side> sides = {
		{ "no recording", [](int) { return true; }, [] {}, nullptr, {}, {}, {} },
		{ "video recording", [&](int r) { return graphics.beginVideoRecording(path(r, ".mp4"), size); }, [&] { graphics.endVideoRecording(); },
			".mp4", {}, {}, {} },
		{ "GIF recording", [&](int r) { return graphics.beginGIFRecording(path(r, ".gif"), size); }, [&] { graphics.endGIFRecording(); },
			".gif", {}, {}, {} },
	};
	std::vector<double> screenshotMs;
	run(30);
	for (int r = 0; r < rounds; ++r)
	{
		{
			graphics.requestScreenshot(path(r, ".png"));
			const Clock::time_point start = Clock::now();
			if (!run(1))
				return;
			screenshotMs.push_back(Ms(Clock::now() - start));
			if (tvl::D3D11Core::Get())
				tvl::D3D11Core::Get()->swapChain.waitForRecordings();
			if (!std::filesystem::exists(folder + "/r" + std::to_string(r) + ".png"))
			{
				std::fprintf(stderr, "the screenshot was not written\n");
				return;
			}
		}
		for (std::size_t k = 0; k < sides.size(); ++k)
		{
			// The order turns each round, so that no side always follows the same one.
			Side& side = sides[(k + std::size_t(r)) % sides.size()];
			if (!side.begin(r))
			{
				std::fprintf(stderr, "the %s did not start\n", side.name);
				return;
			}
			const Clock::time_point begun = Clock::now();
			// The first frames fill the recording's pipeline.
			run(10);
			const Clock::time_point start = Clock::now();
			if (!run(frames))
				return;
			side.frameMs.push_back(Ms(Clock::now() - start) / frames);
			const Clock::time_point ending = Clock::now();
			side.end();
			side.endMs.push_back(Ms(Clock::now() - ending));
			const double seconds = Ms(ending - begun) / 1000.0;
			// A file still being finished would weigh on the next side's frames.
			if (tvl::D3D11Core::Get())
				tvl::D3D11Core::Get()->swapChain.waitForRecordings();
			if (side.extension)
				side.rate.push_back(FramesIn(folder + "/r" + std::to_string(r) + side.extension) / seconds);
			else
				side.rate.push_back((frames + 10) / seconds);
		}
	}
	const double plain = Median(sides[0].frameMs);
	std::printf("%dx%d picture %s every frame, %d rounds of %d frames, medians (load average %s)\n", size.width, size.height,
		filled ? "filled anew" : "moved", rounds, frames, LoadAverage().c_str());
	std::printf("%-16s %12s %8s %14s %20s\n", "", "ms a frame", "ratio", "end call ms", "frames a second");
	for (const Side& side : sides)
		std::printf("%-16s %12.2f %8.2f %14.2f %20.1f\n", side.name, Median(side.frameMs), Median(side.frameMs) / plain, Median(side.endMs),
			Median(side.rate));
	std::printf("(frames a second: shown without a recording, kept in the file with one)\n");
	std::printf("%-16s %12.2f %8.2f   (the frame that takes a screenshot)\n", "screenshot", Median(screenshotMs), Median(screenshotMs) / plain);
	std::error_code ec;
	std::filesystem::remove_all(folder, ec);
}
