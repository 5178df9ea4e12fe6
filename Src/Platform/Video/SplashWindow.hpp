#pragma once
#include <cstdint>

struct SDL_Window;

namespace tvl::platform
{
	// A borderless window that shows a picture while the engine starts (window thread only).
	SDL_Window* CreateSplashWindow(int width, int height);
	void DestroySplashWindow(SDL_Window* window);

	// Shows premultiplied B, G, R, A rows at (x, y) of the screen, over black, faded by the constant alpha.
	void PresentSplash(SDL_Window* window, const std::uint8_t* bgra, int width, int height, std::uint8_t alpha, int x, int y);

	// Lets the platform handle what is pending for its windows without dispatching anything.
	void PumpPlatformEvents();
}
