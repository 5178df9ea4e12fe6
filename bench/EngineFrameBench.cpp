// The cost of one engine frame (System::Update) in the running engine, empty or with one full-screen picture,
// at the window size given by --size=WxH.
// bench/frame_ratio.sh sets it against GraphicsFrameBench's bare SDL2 + OpenGL loops of the same size.
#include <benchmark/benchmark.h>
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
	// Frames that draw what draw draws.
	template <class Draw>
	void RunFrames(benchmark::State& state, const Draw& draw)
	{
		for (auto _ : state)
		{
			draw();
			if (!tvl::System::Update())
			{
				state.SkipWithError("the frame loop ended");
				break;
			}
		}
	}

	void EngineEmptyFrame(benchmark::State& state)
	{
		RunFrames(state, [] {});
	}

	// One picture of the frame's size drawn over the whole frame, as GraphicsFrameBench's bare quad loop draws it.
	void EngineTexturedQuad(benchmark::State& state)
	{
		const tvl::Size size = tvl::TovelEngine::GetGraphics()->getResolution();
		tvl::Image picture(uint32_t(size.width), uint32_t(size.height));
		uint8_t* bytes = picture.dataAsUint8();
		for (std::size_t i = 0; i < picture.size_bytes(); ++i)
			bytes[i] = (i % 4 == 3) ? 255 : uint8_t(i * 7);
		const tvl::Texture texture(picture);
		RunFrames(state, [&] { texture.draw(tvl::Color(255, 255, 255, 255)); });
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
BENCHMARK(EngineTexturedQuad)->Unit(benchmark::kMicrosecond);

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
