#pragma once
#include "Video.hpp"

// Shared between the event translator and the window layer of this folder only.
namespace tvl::platform::detail
{
	// The cursor moved to this screen position (from a motion event).
	void NoteCursorPosition(int screenX, int screenY);

	// Xlib's handling of errors that the window layer's own races can cause; once, before SDL's video starts.
	void InstallXErrorHandler();
}
