#pragma once
#include "../Foundation/Geometry.hpp"
#include "../Foundation/String.hpp"

// The window's geometry rules, kept apart from the platform so that they can be checked alone.
namespace tvl::WindowLayout
{
	// 0 bottom, 1 left, 2 top, 3 right.
	int32 TaskbarPosition(const Rect& taskbar, const Size& screen);

	// The panel strip of the screen that the usable area leaves out (the widest one), as a rectangle.
	Rect TaskbarFromBounds(const Rect& screen, const Rect& usable);

	// The top-left corner that centres a window of that outer size in the area beside the taskbar; never negative.
	Point CenteredPosition(const Size& screen, const Rect& taskbar, int32 taskbarPosition, const Size& outer);

	// An unsigned 32-bit number in decimal, 0x hexadecimal or 0 octal; the fallback when the text is not one.
	uint32 ParseDimension(StringView text, uint32 fallback);
}
