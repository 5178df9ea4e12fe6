/*
 * Lets a test play the window system: it builds SDL events, feeds them through the same
 * translation and window procedure the engine uses, then runs a frame and reads the keyboard or
 * mouse state. The window is a made-up snapshot, so position, focus and cursor are whatever the
 * test sets. Input tracking, pending exit events and the snapshot are global, which is why both
 * SetUp and TearDown reset them.
 */
#pragma once
#include <gtest/gtest.h>
#include <SDL.h>
#include <cstring>
#include <string>
#include <Engine/Core/CSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Window/ITovelInput.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Engine/Window/Key.hpp>
#include <Engine/Window/WindowProc.hpp>
#include <Platform/Video/Video.hpp>

// An engine object with no window: constructed SDL events go through the translator and the
// window procedure, and each frame is the window's and the input's update.
class InputFixture : public ::testing::Test
{
protected:
	void SetUp() override
	{
		tvl::platform::ResetInputTracking();
		tvl::PendingExitEvents().store(0);
		setWindow(true);
	}

	void TearDown() override
	{
		tvl::PendingExitEvents().store(0);
		tvl::platform::ResetInputTracking();
		tvl::platform::SetWindowSnapshotForTesting(tvl::platform::WindowSnapshot{});
	}

	// A focused 640 x 480 client area at (100, 50) of the screen.
	void setWindow(bool focused, int cursorX = 100, int cursorY = 50)
	{
		// The default cursor is the client area's top left corner, so it reads as (0, 0) inside
		// the window.
		tvl::platform::WindowSnapshot s;
		s.exists = true;
		s.client = { 100, 50, 640, 480 };
		s.shown = true;
		s.focused = focused;
		s.cursorX = cursorX;
		s.cursorY = cursorY;
		s.screen = { 0, 0, 1280, 720 };
		s.usable = s.screen;
		tvl::platform::SetWindowSnapshotForTesting(s);
	}

	// Returns the exit-event bits the event raised.
	tvl::uint32 feed(const SDL_Event& event)
	{
		// Bits already pending are set aside so that the result holds just this event's, then both
		// are put back. With 1 pending and 2 raised, it returns 2 and leaves 3.
		const tvl::uint32 before = tvl::PendingExitEvents().exchange(0);
		tvl::platform::Message messages[64];
		const int count = tvl::platform::TranslateEvent(event, messages, 64);
		for (int i = 0; i < count; ++i)
			tvl::WindowProc(messages[i]);
		const tvl::uint32 raised = tvl::PendingExitEvents().load();
		tvl::PendingExitEvents().store(before | raised);
		return raised;
	}

	void frame()
	{
		tvl::TovelEngine::GetWindow()->update();
		tvl::TovelEngine::GetInput()->update();
	}

	static SDL_Event key(bool down, SDL_Scancode scancode, Uint16 mod = KMOD_NONE, bool repeat = false)
	{
		SDL_Event e{};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
		e.key.repeat = repeat ? 1 : 0;
		e.key.keysym.scancode = scancode;
		e.key.keysym.mod = mod;
		return e;
	}

	static SDL_Event button(bool down, Uint8 which, int x = 10, int y = 10)
	{
		// Positions are relative to the window, so (10, 10) is (110, 60) on the screen.
		SDL_Event e{};
		e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
		e.button.button = which;
		e.button.x = x;
		e.button.y = y;
		return e;
	}

	static SDL_Event windowEvent(SDL_WindowEventID id)
	{
		SDL_Event e{};
		e.type = SDL_WINDOWEVENT;
		e.window.event = id;
		return e;
	}

	static SDL_Event wheel(int x, int y, float preciseX = 0.0f, float preciseY = 0.0f, bool flipped = false)
	{
		SDL_Event e{};
		e.type = SDL_MOUSEWHEEL;
		e.wheel.x = x;
		e.wheel.y = y;
		// A precise amount of zero means not given and takes the whole steps instead.
		e.wheel.preciseX = preciseX != 0.0f ? preciseX : float(x);
		e.wheel.preciseY = preciseY != 0.0f ? preciseY : float(y);
		e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
		return e;
	}

	static SDL_Event text(const char* utf8)
	{
		SDL_Event e{};
		e.type = SDL_TEXTINPUT;
		// The zeroed event supplies the terminator, as at most one byte less than the buffer is
		// copied.
		std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
		return e;
	}

	static SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y)
	{
		SDL_Event e{};
		e.type = type;
		// SDL gives finger positions as fractions of the window, 0 to 1, not as pixels.
		e.tfinger.fingerId = id;
		e.tfinger.x = x;
		e.tfinger.y = y;
		return e;
	}

	static const tvl::KeyboardState& keyboard() { return tvl::TovelEngine::GetInput()->getKeyboard(); }
	static const tvl::MouseState& mouse() { return tvl::TovelEngine::GetInput()->getMouse(); }

	tvl::TovelEngine m_engine;
};
