// The cost of one empty engine frame: System::Update with nothing drawn, in the running engine.
// bench/frame_ratio.sh sets it against GraphicsFrameBench's bare SDL2 + OpenGL clear-and-swap loop.
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Platform/Process/CommandLine.hpp>

namespace
{
	void EngineEmptyFrame(benchmark::State& state)
	{
		tvl::TovelEngine::GetGraphics()->setVSync(false);
		for (auto _ : state)
		{
			if (!tvl::System::Update())
			{
				state.SkipWithError("the frame loop ended");
				break;
			}
		}
	}
}

BENCHMARK(EngineEmptyFrame)->Unit(benchmark::kMicrosecond);

void Main()
{
	std::vector<std::string> args = tvl::platform::ProcessArguments().value_or(std::vector<std::string>{ "EngineFrameBench" });
	std::vector<char*> argv;
	for (std::string& a : args)
		argv.push_back(a.data());
	int argc = int(argv.size());
	benchmark::Initialize(&argc, argv.data());
	benchmark::RunSpecifiedBenchmarks();
	benchmark::Shutdown();
}
