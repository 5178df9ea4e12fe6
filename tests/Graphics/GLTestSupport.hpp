#pragma once
#include <SDL.h>
#include <cstdlib>
#include <functional>
#include <memory>
#include "GraphicsTestSupport.hpp"

namespace tvl::test
{
	// A GL window of its own; the offscreen video driver needs no X server.
	struct GLWindow
	{
		explicit GLWindow(bool shown, int width = 64, int height = 48)
		{
			if (!std::getenv("DISPLAY"))
				setenv("SDL_VIDEODRIVER", "offscreen", 0);
			if (SDL_Init(SDL_INIT_VIDEO) != 0)
				return;
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
			SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
			window = SDL_CreateWindow("gfx", 0, 0, width, height, SDL_WINDOW_OPENGL | (shown ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN));
		}
		~GLWindow()
		{
			// SDL stays up: quitting unloads the GL driver, whose own allocations then cannot be told apart.
			if (window)
				SDL_DestroyWindow(window);
		}
		SDL_Window* window = nullptr;
	};

	inline BackendFactory GLFactory(SDL_Window* window)
	{
		return [window](bool software) {
			std::string error;
			return gpu::CreateGLBackend(window, software, error);
		};
	}

	// Level 0 of a texture as bytes, top row first.
	inline std::vector<uint8> ReadBack(gpu::Device& device, const gpu::TexturePtr& texture)
	{
		gpu::Texture2DDesc desc = texture->desc;
		desc.usage = gpu::Usage::Staging;
		desc.bindFlags = 0;
		desc.cpuRead = true;
		desc.sampleCount = 1;
		desc.mipLevels = 1;
		gpu::TexturePtr staging = device.CreateTexture2D(desc, nullptr);
		device.immediateContext().CopyResource(staging, texture);
		return staging->staging;
	}

	// The graphics component on the software GL device of a window of its own.
	class GraphicsGLTest : public ::testing::Test
	{
	protected:
		explicit GraphicsGLTest(bool shownWindow = false) : window(shownWindow) {}

		void SetUp() override
		{
			if (!window.window)
				GTEST_SKIP() << "no GL window: " << SDL_GetError();
			g = std::make_unique<GraphicsEngine>(GLFactory(window.window), Size{ 64, 48 }, window.window);
			ASSERT_TRUE(g->ok);
		}

		void TearDown() override { g.reset(); }

		gpu::Device& device() { return *g->core().device.device(); }

		GLWindow window;
		std::unique_ptr<GraphicsEngine> g;
	};

	// Frames run on the GL device after the given draws, read back from the 64 x 48 back buffer.
	class FrameReadBackTest : public GraphicsGLTest
	{
	protected:
		void frame(const std::function<void()>& draws)
		{
			g->graphics->clearTargets();
			draws();
			g->graphics->render();
			pixels = ReadBack(device(), g->core().renderTargets.backBuffer.texture);
		}

		Color at(int x, int y) const
		{
			const std::size_t i = (std::size_t(y) * 64 + x) * 4;
			return Color(pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]);
		}

		static bool Near(const Color& a, const Color& b, int tolerance = 1)
		{
			return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
		}

		std::vector<uint8> pixels;
	};
}
