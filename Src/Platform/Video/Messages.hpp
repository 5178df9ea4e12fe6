#pragma once
#include <cstdint>

// The window messages that the platform delivers to the engine's window procedure,
// numbered as on the original platform so that the procedure reads like its table.
namespace tvl::platform
{
	struct Message
	{
		std::uint32_t message = 0;
		std::uint64_t wParam = 0;
		std::int64_t lParam = 0;
	};

	inline constexpr std::uint32_t WM_DESTROY = 0x0002;
	inline constexpr std::uint32_t WM_SIZE = 0x0005;
	inline constexpr std::uint32_t WM_SETFOCUS = 0x0007;
	inline constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
	inline constexpr std::uint32_t WM_CLOSE = 0x0010;
	inline constexpr std::uint32_t WM_QUIT = 0x0012;
	inline constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
	inline constexpr std::uint32_t WM_SETCURSOR = 0x0020;
	inline constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;
	inline constexpr std::uint32_t WM_KEYDOWN = 0x0100;
	inline constexpr std::uint32_t WM_KEYUP = 0x0101;
	inline constexpr std::uint32_t WM_CHAR = 0x0102;
	inline constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
	inline constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
	inline constexpr std::uint32_t WM_UNICHAR = 0x0109;
	inline constexpr std::uint32_t WM_IME_STARTCOMPOSITION = 0x010D;
	inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
	inline constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
	inline constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
	inline constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
	inline constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
	inline constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
	inline constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
	inline constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
	inline constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
	inline constexpr std::uint32_t WM_XBUTTONDOWN = 0x020B;
	inline constexpr std::uint32_t WM_XBUTTONUP = 0x020C;
	inline constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;
	inline constexpr std::uint32_t WM_SIZING = 0x0214;
	inline constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
	inline constexpr std::uint32_t WM_DROPFILES = 0x0233;
	inline constexpr std::uint32_t WM_TOUCH = 0x0240;
	inline constexpr std::uint32_t WM_PLAYER_EVENT = 0x8001; // WM_APP + 1

	inline constexpr std::uint32_t VK_BACK = 0x08;
	inline constexpr std::uint32_t VK_TAB = 0x09;
	inline constexpr std::uint32_t VK_RETURN = 0x0D;
	inline constexpr std::uint32_t VK_SHIFT = 0x10;
	inline constexpr std::uint32_t VK_CONTROL = 0x11;
	inline constexpr std::uint32_t VK_MENU = 0x12;
	inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
	inline constexpr std::uint32_t VK_F10 = 0x79;
	inline constexpr std::uint32_t VK_LSHIFT = 0xA0;
	inline constexpr std::uint32_t VK_RSHIFT = 0xA1;
	inline constexpr std::uint32_t VK_LCONTROL = 0xA2;
	inline constexpr std::uint32_t VK_RCONTROL = 0xA3;
	inline constexpr std::uint32_t VK_LMENU = 0xA4;
	inline constexpr std::uint32_t VK_RMENU = 0xA5;

	// Mouse buttons as virtual-key codes.
	inline constexpr std::uint32_t VK_LBUTTON = 0x01;
	inline constexpr std::uint32_t VK_RBUTTON = 0x02;
	inline constexpr std::uint32_t VK_MBUTTON = 0x04;
	inline constexpr std::uint32_t VK_XBUTTON1 = 0x05;
	inline constexpr std::uint32_t VK_XBUTTON2 = 0x06;

	inline constexpr std::uint64_t HTCLIENT = 1;
	inline constexpr std::uint64_t SC_SCREENSAVE = 0xF140;
	inline constexpr std::uint64_t SC_MONITORPOWER = 0xF170;
	inline constexpr std::uint64_t UNICODE_NOCHAR = 0xFFFF;

	inline constexpr std::uint64_t SIZE_RESTORED = 0;
	inline constexpr std::uint64_t SIZE_MINIMIZED = 1;
	inline constexpr std::uint64_t SIZE_MAXIMIZED = 2;

	// The signed 16-bit wheel delta in the high word of a wheel message's wParam.
	constexpr std::uint64_t MakeWheelWParam(int delta) { return std::uint64_t(std::uint16_t(std::int16_t(delta))) << 16; }
	constexpr int WheelDelta(std::uint64_t wParam) { return std::int16_t(std::uint16_t((wParam >> 16) & 0xFFFF)); }

	// Client coordinates of a mouse message, packed as signed 16-bit words.
	constexpr std::int64_t MakePointLParam(int x, int y)
	{
		return std::int64_t((std::uint32_t(std::uint16_t(std::int16_t(y))) << 16) | std::uint32_t(std::uint16_t(std::int16_t(x))));
	}

	// The rectangle that WM_SIZING passes by pointer in lParam: edges in screen coordinates.
	struct SizingRect
	{
		int left = 0, top = 0, right = 0, bottom = 0;
	};

	// One contact of a touch message; positions in hundredths of a screen pixel.
	struct TouchInput
	{
		std::int32_t x = 0;
		std::int32_t y = 0;
		std::uint32_t id = 0;
		std::uint32_t flags = 0;
	};

	inline constexpr std::uint32_t TOUCHEVENTF_MOVE = 0x1;
	inline constexpr std::uint32_t TOUCHEVENTF_DOWN = 0x2;
	inline constexpr std::uint32_t TOUCHEVENTF_UP = 0x4;
}
