#include "WindowProc.hpp"
#include "../Core/ITovelSystem.hpp"
#include "../Core/TovelEngine.hpp"
#include "ITovelWindow.hpp"
#include "../../Platform/Video/Video.hpp"

namespace tvl
{
	using namespace platform;

	std::int64_t WindowProc(const Message& m)
	{
		ITovelSystem* system = TovelEngine::GetSystem();
		switch (m.message)
		{
		case WM_DESTROY:
			PostQuitMessage();
			return 0;
		case WM_SIZE:
			if (m.wParam == SIZE_RESTORED || m.wParam == SIZE_MAXIMIZED)
				TovelEngine::GetWindow()->onResize();
			return 0;
		case WM_KILLFOCUS:
			system->reportExitEvent(ExitEvent::Unfocus);
			return 0;
		case WM_CLOSE:
			// Closing is an exit event; the window stays until shut-down destroys it.
			system->reportExitEvent(ExitEvent::CloseButton);
			return 0;
		case WM_DISPLAYCHANGE:
			TovelEngine::GetWindow()->onDisplayChange();
			return 0;
		case WM_KEYDOWN:
			if (m.wParam == VK_ESCAPE)
				system->reportExitEvent(ExitEvent::EscapeKey | ExitEvent::AnyKey);
			else if (m.wParam >= 8)
				system->reportExitEvent(ExitEvent::AnyKey);
			return 0;
		case WM_LBUTTONDOWN:
			system->reportExitEvent(ExitEvent::LeftClick);
			return 0;
		case WM_RBUTTONDOWN:
			system->reportExitEvent(ExitEvent::RightClick);
			return 0;
		default:
			return 0;
		}
	}
}
