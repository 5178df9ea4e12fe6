#include <SDL.h>
#include "Video.hpp"

namespace tvl::platform
{
	std::uint32_t VirtualKeyFromScancode(int scancode)
	{
		if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
			return 0x41 + (scancode - SDL_SCANCODE_A);
		if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
			return 0x31 + (scancode - SDL_SCANCODE_1);
		switch (scancode)
		{
		case SDL_SCANCODE_0: return 0x30;
		case SDL_SCANCODE_ESCAPE: return VK_ESCAPE;
		case SDL_SCANCODE_RETURN: return 0x0D;
		case SDL_SCANCODE_KP_ENTER: return 0x0D;
		case SDL_SCANCODE_SPACE: return 0x20;
		case SDL_SCANCODE_BACKSPACE: return 0x08;
		case SDL_SCANCODE_TAB: return 0x09;
		case SDL_SCANCODE_LALT: case SDL_SCANCODE_RALT: return VK_MENU;
		case SDL_SCANCODE_F10: return VK_F10;
		default: return 0;
		}
	}

	int TranslateEvent(const SDL_Event& event, Message* out, int capacity)
	{
		int n = 0;
		const auto emit = [&](std::uint32_t message, std::uint64_t wParam = 0, std::int64_t lParam = 0) {
			if (n < capacity)
				out[n++] = Message{ message, wParam, lParam };
		};
		const auto mousePos = [](int x, int y) -> std::int64_t {
			return static_cast<std::int64_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF));
		};

		switch (event.type)
		{
		case SDL_QUIT:
			emit(WM_CLOSE);
			break;
		case SDL_WINDOWEVENT:
			switch (event.window.event)
			{
			case SDL_WINDOWEVENT_CLOSE: emit(WM_CLOSE); break;
			case SDL_WINDOWEVENT_FOCUS_LOST: emit(WM_KILLFOCUS); break;
			case SDL_WINDOWEVENT_FOCUS_GAINED: emit(WM_SETFOCUS); break;
			case SDL_WINDOWEVENT_SIZE_CHANGED: emit(WM_SIZE, SIZE_RESTORED, mousePos(event.window.data1, event.window.data2)); break;
			case SDL_WINDOWEVENT_MAXIMIZED: emit(WM_SIZE, SIZE_MAXIMIZED); break;
			case SDL_WINDOWEVENT_MINIMIZED: emit(WM_SIZE, SIZE_MINIMIZED); break;
			default: break;
			}
			break;
		case SDL_KEYDOWN:
		case SDL_KEYUP:
		{
			const std::uint32_t vk = VirtualKeyFromScancode(event.key.keysym.scancode);
			const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU || vk == VK_F10;
			if (event.type == SDL_KEYDOWN)
				emit(alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk);
			else
				emit(alt ? WM_SYSKEYUP : WM_KEYUP, vk);
			break;
		}
		case SDL_MOUSEBUTTONDOWN:
		case SDL_MOUSEBUTTONUP:
		{
			const bool down = event.type == SDL_MOUSEBUTTONDOWN;
			const std::int64_t pos = mousePos(event.button.x, event.button.y);
			if (event.button.button == SDL_BUTTON_LEFT) emit(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, 0, pos);
			else if (event.button.button == SDL_BUTTON_RIGHT) emit(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, 0, pos);
			else if (event.button.button == SDL_BUTTON_MIDDLE) emit(down ? WM_MBUTTONDOWN : WM_MBUTTONUP, 0, pos);
			break;
		}
		default:
			break;
		}
		return n;
	}
}
