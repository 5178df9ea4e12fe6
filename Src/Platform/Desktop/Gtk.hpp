#pragma once

struct SDL_Window;

// GTK beside SDL on the window thread: the dialogs and the clipboard.
namespace tvl::platform::gtk
{
	// Starts GTK once, on the window thread; false without a display it can open.
	bool Start();
	// Serves GTK's pending work, such as other programs asking for what this one copied. The window
	// thread calls it every turn; it does nothing before Start.
	void Iterate();
	// Makes a GTK window a child of the SDL window, so that it stays above it.
	void SetTransientFor(void* gtkWindow, SDL_Window* owner);
}
