#pragma once
#include <cstdint>
#include <string>
#include <vector>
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

	// True when another process of the same program holds the instance lock; the first call takes it.
	bool IsAnotherInstanceRunning(const std::string& programKey);

	// Everything below that takes a window runs on the window thread.

	// A hidden window with the given client rectangle (screen coordinates) and frame.
	SDL_Window* CreateMainWindow(const std::string& utf8Title, int x, int y, int clientWidth, int clientHeight, bool frame, bool sizeable);
	// Sends WM_DESTROY to the window procedure, then destroys the window.
	void DestroyWindow(SDL_Window* window);
	// Shows the window, raises it and gives it the keyboard focus.
	void ShowWindow(SDL_Window* window);
	void SetWindowTitle(SDL_Window* window, const std::string& utf8Title);
	void SetWindowPosition(SDL_Window* window, int x, int y);
	void SetWindowClientSize(SDL_Window* window, int width, int height);
	void SetWindowFrame(SDL_Window* window, bool frame, bool sizeable);
	void MinimizeWindow(SDL_Window* window);
	void MaximizeWindow(SDL_Window* window);
	void RestoreWindow(SDL_Window* window);
	// The display mode the window takes in full screen; 0 x 0 gives back the desktop's.
	bool SetWindowDisplayMode(SDL_Window* window, int width, int height);
	// Straight (not premultiplied) RGBA rows, top row first.
	bool SetWindowIcon(SDL_Window* window, const std::uint8_t* rgba, int width, int height);
	// Keeps the cursor inside the window, or releases it.
	bool ClipCursorToWindow(SDL_Window* window, bool clip);

	struct DisplayMode
	{
		int width = 0;
		int height = 0;
		// 0 (unknown, as under Xvfb) is reported as 60.
		int refreshRate = 0;
	};

	// Whether a touch screen is attached.
	bool HasTouchDevice();

	// The primary display's modes, largest first.
	std::vector<DisplayMode> GetDisplayModes();

	struct ScreenRect
	{
		int x = 0, y = 0, w = 0, h = 0;
	};

	// The main window as the window thread last saw it; readable from any thread.
	struct WindowSnapshot
	{
		bool exists = false;
		// The client area in screen coordinates.
		ScreenRect client;
		// Frame thickness around the client area (0 without a window manager).
		int borderTop = 0, borderLeft = 0, borderBottom = 0, borderRight = 0;
		bool shown = false;
		bool minimized = false;
		bool maximized = false;
		bool focused = false;
		bool fullscreen = false;
		// The cursor in screen coordinates.
		int cursorX = 0, cursorY = 0;
		ScreenRect screen;
		// The screen without the panels of the desktop.
		ScreenRect usable;
	};

	WindowSnapshot GetWindowSnapshot();
	// Stands in for the window thread's measurement while no video layer runs (tests).
	void SetWindowSnapshotForTesting(const WindowSnapshot& snapshot);
	// Measures the main window again; the window thread calls it every turn and after each window call.
	void RefreshWindowSnapshot();

	// Bit 7 of each byte is set while the key with that virtual-key code is down (mouse buttons included),
	// or when it went down since the previous read.
	void GetKeyboardState(std::uint8_t out[256]);

	struct MovePoint
	{
		int x = 0, y = 0;
	};

	// The cursor's recent screen positions, newest first, when the newest is (x, y); returns how many were written.
	int GetMouseMovePoints(int x, int y, MovePoint* out, int count);

	// The contacts of a WM_TOUCH message (its lParam); false when the message is no longer current.
	bool GetTouchInputInfo(std::int64_t handle, std::vector<TouchInput>& out);

	// The files of a WM_DROPFILES message (its lParam) and the drop point in client coordinates.
	bool GetDroppedFiles(std::int64_t handle, std::vector<std::string>& utf8Paths, int& x, int& y);

	// Whether files dropped on the window are reported (window thread, whichever thread calls).
	void AcceptDroppedFiles(bool accept);

	// Places the input method's composition window at the client position; false without a window.
	bool SetCompositionPosition(SDL_Window* window, int x, int y);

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

	// Translates one SDL event into the messages of the window procedure and records what the input
	// snapshot needs (key states, cursor history, touches, drops); returns how many messages were written.
	int TranslateEvent(const SDL_Event& event, Message* out, int capacity);

	// Forgets every key, touch, drop and cursor record (tests).
	void ResetInputTracking();

	// The code of the keys without a virtual-key code of their own (OEM-specific).
	inline constexpr std::uint32_t OemOtherKey = 0xE9;

	// The engine's key code (a virtual-key code) for an SDL scancode. Every key has one of 8 or
	// above except Cancel (3), which is below 8 on the original platform as well.
	std::uint32_t VirtualKeyFromScancode(int scancode);
}
