#pragma once
#include "../Foundation/Geometry.hpp"

namespace tvl
{
	// Window styles; bit 1: the window has a frame, bit 2: it can be resized.
	enum class WindowType : uint32
	{
		NoFrame = 1,
		Fixed = 3,
		Sizeable = 7,
	};

	// The window's geometry and status as of the last update.
	struct WindowState
	{
		Size clientSize;
		Size windowSize;
		Size screenSize;
		Point windowPos;
		Size frameSize;
		int32 titleBarHeight = 0;
		Rect taskbarRect;
		int32 taskbarPosition = 0;
		WindowType style = WindowType::Fixed;
		bool fullscreen = false;
		bool displayChanged = false;
		bool cursorInClient = false;
		bool cursorInWindow = false;
		bool minimized = false;
		bool maximized = false;
		bool focused = false;
	};
}
