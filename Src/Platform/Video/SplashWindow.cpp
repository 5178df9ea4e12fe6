/*
 * Shows a start-up picture in a borderless SDL window, faded towards black in software. Each
 * present moves the window, scales the pixels into a temporary surface, copies that to the
 * window's surface and displays it. The caller keeps the window between calls and hands it back
 * for destruction.
 */
#include "SplashWindow.hpp"
#include <SDL.h>
#include <cstring>

namespace tvl::platform
{
	SDL_Window* CreateSplashWindow(int width, int height)
	{
		if (width <= 0 || height <= 0)
			return nullptr;
		// SDL_CreateWindow can start video by itself, which would bypass the hints InitVideo sets
		// first.
		if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
			return nullptr;
		SDL_Window* window = SDL_CreateWindow("", 0, 0, width, height,
			SDL_WINDOW_BORDERLESS | SDL_WINDOW_SKIP_TASKBAR | SDL_WINDOW_ALWAYS_ON_TOP);
		if (!window)
			SDL_Log("splash window: %s", SDL_GetError());
		return window;
	}

	void DestroySplashWindow(SDL_Window* window)
	{
		if (window)
			SDL_DestroyWindow(window);
	}

	void PresentSplash(SDL_Window* window, const std::uint8_t* bgra, int width, int height, std::uint8_t alpha, int x, int y)
	{
		if (!window || !bgra)
			return;
		SDL_SetWindowPosition(window, x, y);
		SDL_Surface* target = SDL_GetWindowSurface(window);
		if (!target)
			return;
		// Premultiplied colour over black is the colour itself; the constant alpha scales it.
		SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
		if (!picture)
			return;
		SDL_LockSurface(picture);
		for (int row = 0; row < height; ++row)
		{
			const std::uint8_t* src = bgra + std::size_t(row) * std::size_t(width) * 4;
			// Source rows are tightly packed, but SDL may pad its own, so the destination steps by
			// pitch.
			auto* dst = static_cast<std::uint8_t*>(picture->pixels) + std::size_t(row) * std::size_t(picture->pitch);
			for (int i = 0; i < width * 4; i += 4)
			{
				// ARGB8888 is B, G, R, A in memory on a little-endian machine.
				dst[i + 0] = std::uint8_t(src[i + 0] * alpha / 255);
				dst[i + 1] = std::uint8_t(src[i + 1] * alpha / 255);
				dst[i + 2] = std::uint8_t(src[i + 2] * alpha / 255);
				// Full opacity makes the blit a plain copy; the fade is already in the colours:
				// 200 at alpha 128 gives 25600 / 255 = 100.
				dst[i + 3] = 255;
			}
		}
		SDL_UnlockSurface(picture);
		SDL_BlitSurface(picture, nullptr, target, nullptr);
		SDL_FreeSurface(picture);
		SDL_UpdateWindowSurface(window);
	}

	void PumpPlatformEvents()
	{
		// Pumped events stay queued for PeekMessage.
		if (SDL_WasInit(SDL_INIT_VIDEO) != 0)
			SDL_PumpEvents();
	}
}
