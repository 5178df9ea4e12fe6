#pragma once
#include <SDL.h>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Window/ITovelInput.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Platform/Video/Video.hpp>

namespace tvl::test
{
	// The mouse of a focused client area at (100, 50) of the screen, fed through the platform's event
	// translation; each frame() is the window's and the input's update, as at the start of a frame.
	class MouseDriver
	{
	public:
		explicit MouseDriver(int width = 640, int height = 480) : m_width(width), m_height(height)
		{
			platform::ResetInputTracking();
			publish();
			// The next frame takes the client size.
			TovelEngine::GetWindow()->onResize();
		}
		~MouseDriver()
		{
			platform::ResetInputTracking();
			platform::SetWindowSnapshotForTesting(platform::WindowSnapshot{});
		}
		MouseDriver(const MouseDriver&) = delete;
		MouseDriver& operator=(const MouseDriver&) = delete;

		void move(int x, int y)
		{
			m_x = x;
			m_y = y;
			publish();
		}
		void focus(bool focused)
		{
			m_focused = focused;
			publish();
		}
		void press(bool down)
		{
			SDL_Event e{};
			e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
			e.button.button = SDL_BUTTON_LEFT;
			e.button.x = m_x;
			e.button.y = m_y;
			platform::Message messages[8];
			platform::TranslateEvent(e, messages, 8);
		}
		void frame()
		{
			TovelEngine::GetWindow()->update();
			TovelEngine::GetInput()->update();
		}
		// Moves, then runs the frame's input update.
		void frameAt(int x, int y)
		{
			move(x, y);
			frame();
		}

	private:
		void publish()
		{
			platform::WindowSnapshot s;
			s.exists = s.shown = true;
			s.focused = m_focused;
			s.client = { 100, 50, m_width, m_height };
			s.screen = s.usable = { 0, 0, 1280, 720 };
			s.cursorX = 100 + m_x;
			s.cursorY = 50 + m_y;
			platform::SetWindowSnapshotForTesting(s);
		}

		int m_width, m_height;
		int m_x = 0, m_y = 0;
		bool m_focused = true;
	};
}
