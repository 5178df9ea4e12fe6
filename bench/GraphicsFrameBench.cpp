// A bare SDL2 + OpenGL clear-and-swap loop, and the graphics component's share of an empty frame.
// EngineFrameBench measures the whole System::Update; bench/frame_ratio.sh prints it against the bare loop.
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <epoxy/gl.h>
#include <memory>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/CD3D11.hpp>
#include <Engine/Window/WindowState.hpp>
#include <Platform/Gpu/GLDevice.hpp>

namespace
{
	SDL_Window* MakeWindow()
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 0);
		if (SDL_Init(SDL_INIT_VIDEO) != 0)
			return nullptr;
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		return SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL);
	}

	void BareClearAndSwap(benchmark::State& state)
	{
		SDL_Window* window = MakeWindow();
		SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
		if (!context)
		{
			state.SkipWithError("no GL context");
			return;
		}
		SDL_GL_SetSwapInterval(0);
		for (auto _ : state)
		{
			glClearColor(11 / 255.0f, 22 / 255.0f, 33 / 255.0f, 1.0f);
			glClear(GL_COLOR_BUFFER_BIT);
			SDL_GL_SwapWindow(window);
		}
		glFinish();
		SDL_GL_DeleteContext(context);
		SDL_DestroyWindow(window);
		SDL_Quit();
	}

	// The graphics component's part of System::Update: compose, present, clear for the next frame.
	void GraphicsComponentFrame(benchmark::State& state)
	{
		SDL_Window* window = MakeWindow();
		if (!window)
		{
			state.SkipWithError("no window");
			return;
		}
		{
			tvl::TovelEngine engine;
			auto* graphics = static_cast<tvl::CD3D11*>(tvl::TovelEngine::GetGraphics());
			tvl::WindowState windowState;
			windowState.clientSize = { 640, 480 };
			setenv("TOVEL_MESSAGEBOX", "stderr", 0);
			if (!graphics->init(window, windowState, true))
			{
				state.SkipWithError("graphics init failed");
			}
			else
			{
				graphics->setVSync(false);
				for (auto _ : state)
				{
					graphics->render();
					graphics->present();
					graphics->clearTargets();
				}
				glFinish();
			}
		}
		SDL_DestroyWindow(window);
		SDL_Quit();
	}
}

BENCHMARK(BareClearAndSwap)->Unit(benchmark::kMicrosecond);
BENCHMARK(GraphicsComponentFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
