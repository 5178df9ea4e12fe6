#include "WindowProc.hpp"
#include <vector>
#include "../Audio/ITovelMediaPlayer.hpp"
#include "../Core/ITovelSystem.hpp"
#include "../Core/TovelEngine.hpp"
#include "ITovelCursor.hpp"
#include "ITovelDragdrop.hpp"
#include "ITovelIME.hpp"
#include "ITovelInput.hpp"
#include "ITovelWindow.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	using namespace platform;

	namespace
	{
		// What the platform does with a message the procedure passes on: nothing is left for it here.
		constexpr std::int64_t DefaultHandling = 0;

		void CharToInput(std::uint32_t codePoint)
		{
			ITovelInput* input = TovelEngine::GetInput();
			if (codePoint >= 0x10000 && codePoint <= 0x10FFFF)
			{
				// A character beyond 16 bits reaches the typed text as its surrogate pair.
				const std::uint32_t v = codePoint - 0x10000;
				input->onChar(char16_t(0xD800 + (v >> 10)));
				input->onChar(char16_t(0xDC00 + (v & 0x3FF)));
				return;
			}
			input->onChar(char16_t(codePoint & 0xFFFF));
		}
	}

	std::int64_t WindowProc(const Message& m)
	{
		ITovelSystem* system = TovelEngine::GetSystem();
		switch (m.message)
		{
		case WM_DESTROY:
			PostQuitMessage();
			return DefaultHandling;

		case WM_SIZE:
			if (m.wParam == SIZE_RESTORED || m.wParam == SIZE_MAXIMIZED)
			{
				TovelEngine::GetWindow()->onResize();
				return 0;
			}
			return DefaultHandling;

		case WM_KILLFOCUS:
			system->reportExitEvent(ExitEvent::Unfocus);
			return DefaultHandling;

		case WM_CLOSE:
			// Closing is an exit event; the window stays until shut-down destroys it.
			system->reportExitEvent(ExitEvent::CloseButton);
			return 0;

		case WM_ERASEBKGND:
			return 0;

		case WM_SETCURSOR:
			if ((m.lParam & 0xFFFF) == std::int64_t(HTCLIENT))
			{
				TovelEngine::GetCursor()->apply();
				return 0;
			}
			return DefaultHandling;

		case WM_DISPLAYCHANGE:
			TovelEngine::GetWindow()->onDisplayChange();
			return DefaultHandling;

		case WM_KEYDOWN:
			if (m.wParam == VK_ESCAPE)
				system->reportExitEvent(ExitEvent::EscapeKey | ExitEvent::AnyKey);
			else if (m.wParam >= 8)
				system->reportExitEvent(ExitEvent::AnyKey);
			return DefaultHandling;

		case WM_SYSKEYDOWN:
		case WM_SYSKEYUP:
			// Alt and F10 never open a menu.
			if (m.wParam == VK_MENU || m.wParam == VK_F10)
				return 0;
			return DefaultHandling;

		case WM_UNICHAR:
			if (m.wParam == UNICODE_NOCHAR)
				return 1;
			CharToInput(std::uint32_t(m.wParam));
			return 0;

		case WM_CHAR:
			TovelEngine::GetInput()->onChar(char16_t(m.wParam & 0xFFFF));
			return 0;

		case WM_IME_STARTCOMPOSITION:
			TovelEngine::GetIME()->onStartComposition();
			return DefaultHandling;

		case WM_SYSCOMMAND:
		{
			const std::uint64_t command = m.wParam & 0xFFF0;
			if (command == SC_SCREENSAVE || command == SC_MONITORPOWER)
				return 0;
			return DefaultHandling;
		}

		// The platform captures the mouse for the window while a button is down, so drags that
		// leave the window keep reporting to it.
		case WM_LBUTTONDOWN:
			system->reportExitEvent(ExitEvent::LeftClick);
			return 0;
		case WM_RBUTTONDOWN:
			system->reportExitEvent(ExitEvent::RightClick);
			return 0;
		case WM_MBUTTONDOWN:
		case WM_LBUTTONUP:
		case WM_RBUTTONUP:
		case WM_MBUTTONUP:
			return 0;

		case WM_MOUSEWHEEL:
			// Towards the user (a negative delta) counts up, so scrolling down gives positive values.
			TovelEngine::GetInput()->onWheel(WheelDelta(m.wParam) < 0 ? 1 : -1);
			return 0;

		case WM_MOUSEHWHEEL:
			TovelEngine::GetInput()->onWheelH(WheelDelta(m.wParam) < 0 ? -1 : 1);
			return 0;

		case WM_SIZING:
			if (auto* rect = reinterpret_cast<SizingRect*>(m.lParam))
			{
				if (rect->right - rect->left < 20)
					rect->right = rect->left + 20;
				if (rect->bottom - rect->top < 80)
					rect->bottom = rect->top + 80;
			}
			return DefaultHandling;

		case WM_DEVICECHANGE:
			TovelEngine::GetInput()->onDeviceChange();
			return DefaultHandling;

		case WM_DROPFILES:
			TovelEngine::GetDragdrop()->onDropFiles(m.lParam);
			return 0;

		case WM_TOUCH:
		{
			std::vector<TouchInput> inputs;
			if (GetTouchInputInfo(m.lParam, inputs) && !inputs.empty())
				TovelEngine::GetInput()->onTouch(inputs.data(), int32(inputs.size()));
			return DefaultHandling;
		}

		case WM_PLAYER_EVENT:
			TovelEngine::GetMediaPlayer()->onPlayerEvent(m.wParam);
			return DefaultHandling;

		default:
			return DefaultHandling;
		}
	}
}
