#pragma once
#include <string>
#include "GpuDevice.hpp"

namespace tvl::gpu
{
	// An OpenGL 4.5 core context on the window, current on the calling thread afterwards.
	// software asks Mesa for its CPU rasteriser (the stand-in for Direct3D's WARP device).
	std::shared_ptr<Backend> CreateGLBackend(SDL_Window* window, bool software, std::string& error);

	// The window's GL context moves between threads: current on one at a time.
	// Both do nothing while no GL back-end exists.
	void AttachToThread();
	void DetachFromThread();

	// The window's display modes (0 Hz counts as 60 Hz, as under Xvfb).
	struct DisplayMode
	{
		uint32 width = 0, height = 0;
		uint32 refreshNumerator = 60, refreshDenominator = 1;
		// 0 unspecified, 1 centered, 2 stretched; SDL knows none, so every mode is unspecified.
		uint32 scaling = 0;
	};
	std::vector<DisplayMode> GetDisplayModes(SDL_Window* window);

	// Window calls made by the swap chain; they run on the window thread.
	bool SetWindowFullscreen(SDL_Window* window, bool fullscreen, const DisplayMode& mode);
	bool ResizeWindow(SDL_Window* window, uint32 width, uint32 height);
	void ConfineCursor(SDL_Window* window, uint32 width, uint32 height);
	bool WindowOccluded(SDL_Window* window);
}
