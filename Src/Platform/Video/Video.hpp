#pragma once
#include <cstdint>
#include <string>
#include "Messages.hpp"

struct SDL_Window;
union SDL_Event;

namespace tvl::platform
{
	using WindowProcedure = std::int64_t (*)(const Message& message);

	// SDL video on the window thread, with the hints that keep SDL from ending the loop itself.
	bool InitVideo();
	void QuitVideo();

	// SIGINT and SIGTERM are reported to the window procedure as WM_CLOSE.
	void InstallSignalHandlers();

	void SetWindowProcedure(WindowProcedure procedure);

	SDL_Window* CreateMainWindow(const std::string& utf8Title, int clientWidth, int clientHeight);
	// Sends WM_DESTROY to the window procedure, then destroys the window.
	void DestroyWindow(SDL_Window* window);
	void ShowWindow(SDL_Window* window);
	void SetWindowTitle(SDL_Window* window, const std::string& utf8Title);

	// Posts the private quit message.
	void PostQuitMessage();
	// Posts the private message 0x8001 with its argument.
	void PostPlayerEvent(std::uint64_t wParam);

	enum class PeekResult
	{
		Empty,
		Quit,
		Message,
	};

	// One step of the queue: takes one event (or one pending message translated from an earlier event).
	PeekResult PeekMessage(Message& out);

	// Translates one SDL event into the messages of the window procedure; returns how many were written.
	int TranslateEvent(const SDL_Event& event, Message* out, int capacity);

	// The engine's key code (a virtual-key code) for an SDL scancode; 0 when the key has none.
	std::uint32_t VirtualKeyFromScancode(int scancode);
}
