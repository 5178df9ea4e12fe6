/*
 * Computes window placement from plain rectangles and reads numbers from text, with no platform
 * calls and no stored state. The strip from TaskbarFromBounds can go through TaskbarPosition to
 * get its side, and CenteredPosition takes both.
 */
#include "WindowLayout.hpp"

namespace tvl::WindowLayout
{
	int32 TaskbarPosition(const Rect& taskbar, const Size& screen)
	{
		// Narrower than the screen: it stands upright at one side.
		if (taskbar.w < screen.width)
			return taskbar.x <= 0 ? 1 : 3;
		return taskbar.y <= 0 ? 2 : 0;
	}

	Rect TaskbarFromBounds(const Rect& screen, const Rect& usable)
	{
		const int32 top = usable.y - screen.y;
		const int32 bottom = (screen.y + screen.h) - (usable.y + usable.h);
		const int32 left = usable.x - screen.x;
		const int32 right = (screen.x + screen.w) - (usable.x + usable.w);
		// Strips are compared by area, in 64 bits against overflow. On 1920x1080 a 40-high panel
		// (76800) beats a 60-wide one (64800); a tie goes to the flat one.
		const int64 flat = int64(top > bottom ? top : bottom) * screen.w;
		const int64 upright = int64(left > right ? left : right) * screen.h;
		if (upright > flat)
		{
			if (left >= right)
				return Rect{ screen.x, screen.y, left, screen.h };
			return Rect{ screen.x + screen.w - right, screen.y, right, screen.h };
		}
		if (top > bottom)
			return Rect{ screen.x, screen.y, screen.w, top };
		// Without any panel this is an empty strip along the bottom edge.
		return Rect{ screen.x, screen.y + screen.h - bottom, screen.w, bottom };
	}

	Point CenteredPosition(const Size& screen, const Rect& taskbar, int32 taskbarPosition, const Size& outer)
	{
		int64 freeWidth = screen.width, freeHeight = screen.height;
		int64 left = 0, top = 0;
		if (taskbarPosition == 0 || taskbarPosition == 2)
		{
			freeHeight = int64(screen.height) - taskbar.h;
			if (taskbarPosition == 2)
				top = taskbar.h;
		}
		else
		{
			freeWidth = int64(screen.width) - taskbar.w;
			if (taskbarPosition == 1)
				left = taskbar.w;
		}
		// With a 40-high taskbar on a 1080-high screen, a 600-high window gets y = (1040 - 600) /
		// 2 = 220, or 260 when the taskbar is on top.
		int64 x = left + (freeWidth - outer.width) / 2;
		int64 y = top + (freeHeight - outer.height) / 2;
		// A window larger than the free area would start off screen; its top-left corner is kept
		// visible instead.
		if (x < 0) x = 0;
		if (y < 0) y = 0;
		return Point{ int32(x), int32(y) };
	}

	uint32 ParseDimension(StringView text, uint32 fallback)
	{
		std::size_t i = 0;
		while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
			++i;
		bool negative = false;
		if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
			negative = text[i++] == u'-';

		uint32 base = 10;
		if (i < text.size() && text[i] == u'0')
		{
			if (i + 1 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X'))
			{
				const char16_t c = i + 2 < text.size() ? text[i + 2] : u'\0';
				const bool hexDigit = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
				if (hexDigit)
				{
					base = 16;
					i += 2;
				}
				else
				{
					// "0x" without a hex digit after it reads as octal 0 and stops at the x,
					// giving 0, not the fallback.
					base = 8;
				}
			}
			else
			{
				base = 8;
			}
		}

		uint64 value = 0;
		bool digits = false;
		bool overflow = false;
		for (; i < text.size(); ++i)
		{
			const char16_t c = text[i];
			uint32 d;
			if (c >= u'0' && c <= u'9') d = uint32(c - u'0');
			else if (c >= u'a' && c <= u'z') d = uint32(c - u'a') + 10;
			else if (c >= u'A' && c <= u'Z') d = uint32(c - u'A') + 10;
			else break;
			// Ends the number without rejecting it: "12px" gives 12 and "08" gives 0.
			if (d >= base)
				break;
			digits = true;
			value = value * base + d;
			if (value > 0xFFFFFFFFull)
			{
				overflow = true;
				// Clamping keeps the next value * base + d within 64 bits however many digits
				// follow.
				value = 0xFFFFFFFFull;
			}
		}
		if (!digits)
			return fallback;
		// 32-bit rules: an overflow saturates, a minus sign negates modulo 2^32.
		if (overflow)
			return 0xFFFFFFFFu;
		const uint32 v = uint32(value);
		// "-1" gives 4294967295.
		return negative ? uint32(0u - v) : v;
	}
}
