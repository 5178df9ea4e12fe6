// The cost of one engine frame (System::Update) in the running engine at the window size given by --size=WxH.
// Each frame differs from the one before, as a game's frames do, so that the engine composes and presents it:
// the empty frame changes its clear colour, the full-screen picture moves. The repeat cases draw the same frame
// every time and show what the engine saves by not presenting a frame that is already on screen.
// bench/frame_ratio.sh sets them against GraphicsFrameBench's bare SDL2 + OpenGL loops of the same size.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Platform/Process/CommandLine.hpp>

namespace
{
	// Frames that draw what draw draws, given the frame's number.
	template <class Draw>
	void RunFrames(benchmark::State& state, const Draw& draw)
	{
		uint32_t frame = 0;
		for (auto _ : state)
		{
			draw(frame++);
			if (!tvl::System::Update())
			{
				state.SkipWithError("the frame loop ended");
				break;
			}
		}
	}

	// The clear colour of frame n, as GraphicsFrameBench's bare loops clear it.
	tvl::ColorF ClearColor(uint32_t n)
	{
		return tvl::ColorF((n & 255) / 255.0, 22 / 255.0, 33 / 255.0, 1.0);
	}

	void SetClear(uint32_t n)
	{
		tvl::TovelEngine::GetGraphics()->setClearColor(ClearColor(n));
	}

	// A picture of the frame's size, with the bare quad loops' pixels.
	tvl::Texture FramePicture()
	{
		const tvl::Size size = tvl::TovelEngine::GetGraphics()->getResolution();
		tvl::Image picture(uint32_t(size.width), uint32_t(size.height));
		uint8_t* bytes = picture.dataAsUint8();
		for (std::size_t i = 0; i < picture.size_bytes(); ++i)
			bytes[i] = (i % 4 == 3) ? 255 : uint8_t(i * 7);
		return tvl::Texture(picture);
	}

	void EngineEmptyFrame(benchmark::State& state)
	{
		RunFrames(state, [](uint32_t n) { SetClear(n); });
	}

	// The picture of the frame's size moves right by 0-7 px, frame by frame, as the bare moving quad does.
	void EngineMovingQuad(benchmark::State& state)
	{
		const tvl::Texture texture = FramePicture();
		RunFrames(state, [&](uint32_t n) {
			SetClear(0);
			texture.draw(tvl::Vec2(double(n % 8), 0.0), tvl::Color(255, 255, 255, 255));
		});
	}

	// The same empty frame every time: repeats of the frame on screen.
	void EngineRepeatedEmptyFrame(benchmark::State& state)
	{
		SetClear(0);
		RunFrames(state, [](uint32_t) {});
	}

	// The same full-screen picture every time: repeats of the frame on screen.
	void EngineRepeatedQuad(benchmark::State& state)
	{
		const tvl::Texture texture = FramePicture();
		SetClear(0);
		RunFrames(state, [&](uint32_t) { texture.draw(tvl::Color(255, 255, 255, 255)); });
	}

	// Takes --size=WxH out of the arguments.
	tvl::Size TakeSize(std::vector<std::string>& args)
	{
		tvl::Size size{ 640, 480 };
		for (auto it = args.begin(); it != args.end(); ++it)
		{
			if (it->rfind("--size=", 0) == 0)
			{
				std::sscanf(it->c_str() + 7, "%dx%d", &size.width, &size.height);
				args.erase(it);
				break;
			}
		}
		return size;
	}

	// The window takes the size; the render targets follow it in the frames after.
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
}

BENCHMARK(EngineEmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineMovingQuad)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineRepeatedEmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineRepeatedQuad)->Unit(benchmark::kMicrosecond);

void Main()
{
	std::vector<std::string> args = tvl::platform::ProcessArguments().value_or(std::vector<std::string>{ "EngineFrameBench" });
	const tvl::Size size = TakeSize(args);
	tvl::TovelEngine::GetGraphics()->setVSync(false);
	if (!Resize(size))
	{
		std::fprintf(stderr, "the frame did not reach %dx%d\n", size.width, size.height);
		return;
	}
	std::vector<char*> argv;
	for (std::string& a : args)
		argv.push_back(a.data());
	int argc = int(argv.size());
	benchmark::Initialize(&argc, argv.data());
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
}
