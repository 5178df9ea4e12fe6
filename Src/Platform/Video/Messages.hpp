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
	inline constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;
	inline constexpr std::uint32_t WM_SIZING = 0x0214;
	inline constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
	inline constexpr std::uint32_t WM_DROPFILES = 0x0233;
	inline constexpr std::uint32_t WM_TOUCH = 0x0240;
	inline constexpr std::uint32_t WM_PLAYER_EVENT = 0x8001; // WM_APP + 1

	inline constexpr std::uint32_t VK_ESCAPE = 0x1B;
	inline constexpr std::uint32_t VK_MENU = 0x12;
	inline constexpr std::uint32_t VK_F10 = 0x79;

	inline constexpr std::uint64_t SIZE_RESTORED = 0;
	inline constexpr std::uint64_t SIZE_MINIMIZED = 1;
	inline constexpr std::uint64_t SIZE_MAXIMIZED = 2;
}
