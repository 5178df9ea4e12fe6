#pragma once
#include <memory>
#include <string>

struct SDL_Window;

namespace tvl::gpu
{
	// A window's OpenGL 4.5 context and its presents. The profile is the compatibility one where the driver has it
	// (the core one with quads besides, which the 2D pass uses on the software rasteriser), else the core one. On X11 the context talks to the X server through a connection of its own: on the connection
	// that SDL shares with the window thread, every reply to a present woke the window thread, which then held
	// the connection's lock while the present waited for it (80-180 us of every frame under Xvfb). Elsewhere,
	// or where that cannot be made, SDL makes the context.
	class GLWindowContext
	{
	public:
		virtual ~GLWindowContext() = default;

		// Makes the context current on the calling thread.
		virtual bool makeCurrent() = 0;
		// No context is current on the calling thread afterwards.
		virtual void release() = 0;
		virtual bool isCurrent() const = 0;
		virtual void swap() = 0;
		// False where the driver takes no interval.
		virtual bool setSwapInterval(int interval) = 0;

		// The context, current on the calling thread; null with the reason in error.
		static std::unique_ptr<GLWindowContext> Create(SDL_Window* window, std::string& error);
	};

	// Before the main window is made, on X11: opens the connection its context will use and asks SDL (through its
	// visual hint) for that connection's GL visual, so that the window needs no GL of SDL's. The GL driver then
	// starts once: a second start on SDL's connection cost 30-40 ms of the time to the first frame. False where the
	// window is to be made as an SDL GL window.
	bool PrepareWindowVisual();
	// Forgets the visual hint once the window is made, for the windows after it.
	void EndWindowVisual();
}
