// Bare SDL2 + OpenGL loops at a given size, each frame presented: clear and swap, with the clear colour changing
// frame by frame or always the same; clear, one full-screen textured quad moving 0-7 px frame by frame or standing
// still, and swap. Also the graphics component's share of an empty frame whose clear colour changes.
// bench/frame_ratio.sh sets EngineFrameBench against them.
#include <benchmark/benchmark.h>
#include <SDL.h>
#include <epoxy/gl.h>
#include <memory>
#include <vector>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/CD3D11.hpp>
#include <Engine/Window/WindowState.hpp>
#include <Platform/Gpu/GLDevice.hpp>

namespace
{
	SDL_Window* MakeWindow(int width, int height)
	{
		if (!std::getenv("DISPLAY"))
			setenv("SDL_VIDEODRIVER", "offscreen", 0);
		if (SDL_Init(SDL_INIT_VIDEO) != 0)
			return nullptr;
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		return SDL_CreateWindow("bench", 0, 0, width, height, SDL_WINDOW_OPENGL);
	}

	// A window with a GL context and no swap interval, for the bare loops.
	struct BareWindow
	{
		explicit BareWindow(benchmark::State& state) : width(int(state.range(0))), height(int(state.range(1)))
		{
			window = MakeWindow(width, height);
			context = window ? SDL_GL_CreateContext(window) : nullptr;
			if (context)
				SDL_GL_SetSwapInterval(0);
		}
		~BareWindow()
		{
			if (context)
			{
				glFinish();
				SDL_GL_DeleteContext(context);
			}
			if (window)
				SDL_DestroyWindow(window);
			SDL_Quit();
		}
		// Frame n's clear colour, as EngineFrameBench sets it.
		void clear(unsigned n) const
		{
			glClearColor(float(n & 255) / 255.0f, 22 / 255.0f, 33 / 255.0f, 1.0f);
			glClear(GL_COLOR_BUFFER_BIT);
		}

		int width, height;
		SDL_Window* window = nullptr;
		SDL_GLContext context = nullptr;
	};

	// Clear and swap; the clear colour changes every frame where changing is set.
	void ClearAndSwap(benchmark::State& state, bool changing)
	{
		BareWindow w(state);
		if (!w.context)
		{
			state.SkipWithError("no GL context");
			return;
		}
		unsigned frame = 0;
		for (auto _ : state)
		{
			w.clear(changing ? frame++ : 0);
			SDL_GL_SwapWindow(w.window);
		}
	}

	void BareChangingClear(benchmark::State& state)
	{
		ClearAndSwap(state, true);
	}

	void BareClearAndSwap(benchmark::State& state)
	{
		ClearAndSwap(state, false);
	}

	GLuint Program(const char* vertex, const char* fragment)
	{
		auto stage = [](GLenum type, const char* source) {
			const GLuint shader = glCreateShader(type);
			glShaderSource(shader, 1, &source, nullptr);
			glCompileShader(shader);
			return shader;
		};
		const GLuint program = glCreateProgram();
		const GLuint vs = stage(GL_VERTEX_SHADER, vertex), fs = stage(GL_FRAGMENT_SHADER, fragment);
		glAttachShader(program, vs);
		glAttachShader(program, fs);
		glLinkProgram(program);
		glDeleteShader(vs);
		glDeleteShader(fs);
		GLint linked = 0;
		glGetProgramiv(program, GL_LINK_STATUS, &linked);
		return linked ? program : 0;
	}

	// One alpha-blended, linearly filtered texture of the window's size covering the window, as a sprite is drawn;
	// where moving is set, it moves right by 0-7 px frame by frame.
	void TexturedQuad(benchmark::State& state, bool moving)
	{
		BareWindow w(state);
		const GLuint program = w.context ? Program(R"(#version 450 core
			layout(location = 0) uniform float shift;
			out vec2 uv;
			void main()
			{
				uv = vec2(gl_VertexID & 1, gl_VertexID >> 1);
				gl_Position = vec4(uv.x * 2.0 - 1.0 + shift, 1.0 - uv.y * 2.0, 0.0, 1.0);
			})", R"(#version 450 core
			in vec2 uv;
			out vec4 color;
			layout(binding = 0) uniform sampler2D picture;
			void main() { color = texture(picture, uv); })") : 0;
		if (!program)
		{
			state.SkipWithError("no GL context or program");
			return;
		}
		std::vector<unsigned char> pixels(std::size_t(w.width) * w.height * 4);
		for (std::size_t i = 0; i < pixels.size(); ++i)
			pixels[i] = (i % 4 == 3) ? 255 : (unsigned char)(i * 7);
		GLuint texture = 0, vao = 0;
		glCreateTextures(GL_TEXTURE_2D, 1, &texture);
		glTextureStorage2D(texture, 1, GL_RGBA8, w.width, w.height);
		glTextureSubImage2D(texture, 0, 0, 0, w.width, w.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
		glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
		glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		glCreateVertexArrays(1, &vao);
		glBindVertexArray(vao);
		glUseProgram(program);
		glBindTextureUnit(0, texture);
		glEnable(GL_BLEND);
		glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
		unsigned frame = 0;
		for (auto _ : state)
		{
			w.clear(0);
			if (moving)
				glUniform1f(0, 2.0f * float(frame++ % 8) / float(w.width));
			glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
			SDL_GL_SwapWindow(w.window);
		}
		glDeleteVertexArrays(1, &vao);
		glDeleteTextures(1, &texture);
		glDeleteProgram(program);
	}

	void BareMovingQuad(benchmark::State& state)
	{
		TexturedQuad(state, true);
	}

	void BareTexturedQuad(benchmark::State& state)
	{
		TexturedQuad(state, false);
	}

	// The graphics component's part of System::Update: compose, present, clear for the next frame. The clear colour
	// changes every frame, or the frame would repeat the one shown and be neither composed nor presented.
	void GraphicsComponentFrame(benchmark::State& state)
	{
		const int width = int(state.range(0)), height = int(state.range(1));
		SDL_Window* window = MakeWindow(width, height);
		if (!window)
		{
			state.SkipWithError("no window");
			return;
		}
		{
			tvl::TovelEngine engine;
			auto* graphics = static_cast<tvl::CD3D11*>(tvl::TovelEngine::GetGraphics());
			tvl::WindowState windowState;
			windowState.clientSize = { width, height };
			setenv("TOVEL_MESSAGEBOX", "stderr", 0);
			if (!graphics->init(window, windowState, true))
			{
				state.SkipWithError("graphics init failed");
			}
			else
			{
				graphics->setVSync(false);
				unsigned frame = 0;
				for (auto _ : state)
				{
					graphics->setClearColor(tvl::ColorF((frame++ & 255) / 255.0, 22 / 255.0, 33 / 255.0, 1.0));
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

	void Sizes(benchmark::internal::Benchmark* b)
	{
		b->Args({ 640, 480 })->Args({ 1280, 720 })->Args({ 1920, 1080 })->Unit(benchmark::kMicrosecond);
	}
}

BENCHMARK(BareChangingClear)->Apply(Sizes);
BENCHMARK(BareMovingQuad)->Apply(Sizes);
BENCHMARK(BareClearAndSwap)->Apply(Sizes);
BENCHMARK(BareTexturedQuad)->Apply(Sizes);
BENCHMARK(GraphicsComponentFrame)->Apply(Sizes);
BENCHMARK_MAIN();
