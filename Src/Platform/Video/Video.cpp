#include "Video.hpp"
#include <SDL.h>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include "VideoInternal.hpp"
#include "../Gpu/GLWindowContext.hpp"
#include "../Desktop/Gtk.hpp"
#include "../Library/SharedLibrary.hpp"
#include "../Thread/WindowCalls.hpp"

namespace tvl::platform
{
	namespace
	{
		std::atomic<bool> g_signalled{ false };
		Uint32 g_quitEvent = 0;
		Uint32 g_playerEvent = 0;
		// Read by the threads that wake the window thread.
		std::atomic<Uint32> g_wakeEvent{ 0 };
		WindowProcedure g_procedure = nullptr;
		// Messages translated from one event that did not fit the current step.
		std::deque<Message> g_pending;
		bool g_videoReady = false;
		SDL_Window* g_mainWindow = nullptr;

		std::mutex g_snapshotMutex;
		WindowSnapshot g_snapshot;
		// What the global pointer query answered last (under the snapshot's lock). It can stay stale after
		// a warp of the pointer while the window's motion events carry the new place, so only a change in
		// its answer replaces the position that the last motion event noted.
		bool g_haveGlobalCursor = false;
		int g_globalCursorX = 0, g_globalCursorY = 0;

		bool g_haveDesktopMode = false;
		SDL_DisplayMode g_desktopMode{};

		int g_instanceLock = -1;

		extern "C" void OnTerminationSignal(int)
		{
			g_signalled.store(true);
		}

		void RegisterEvents()
		{
			if (g_quitEvent == 0)
			{
				const Uint32 first = SDL_RegisterEvents(3);
				if (first != Uint32(-1))
				{
					g_quitEvent = first;
					g_playerEvent = first + 1;
					g_wakeEvent.store(first + 2);
				}
			}
		}

		// Display changes come with no event: the desktop mode is compared on every turn.
		void PollDesktopMode()
		{
			SDL_DisplayMode mode{};
			if (SDL_GetDesktopDisplayMode(0, &mode) != 0)
				return;
			if (g_haveDesktopMode && (mode.w != g_desktopMode.w || mode.h != g_desktopMode.h
				|| mode.refresh_rate != g_desktopMode.refresh_rate || mode.format != g_desktopMode.format))
			{
				g_pending.push_back(Message{ WM_DISPLAYCHANGE, 0, 0 });
			}
			g_desktopMode = mode;
			g_haveDesktopMode = true;
		}

		int EffectiveRefresh(int hz)
		{
			return hz == 0 ? 60 : hz;
		}
	}

	namespace detail
	{
		void NoteCursorPosition(int screenX, int screenY)
		{
			std::lock_guard lock(g_snapshotMutex);
			g_snapshot.cursorX = screenX;
			g_snapshot.cursorY = screenY;
		}
	}

	bool InitVideo()
	{
		if (g_videoReady)
			return true;
		SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
		// Software surfaces (the splash) stay on the X server's own buffers: otherwise SDL probes the GL
		// driver with a context of its own on the window thread while the main thread renders.
		SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
		// A finger must not also press the left button: touches have their own messages.
		SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
		SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
		detail::InstallXErrorHandler();
		if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
		{
			SDL_Log("SDL_Init failed: %s", SDL_GetError());
			return false;
		}
		// Without a display SDL falls back to a driver that shows nothing, and the program would run
		// unseen until killed. Only a driver asked for by name (the tests' offscreen one) runs there.
		const char* driver = SDL_GetCurrentVideoDriver();
		const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
		if ((!asked || !*asked) && driver
			&& (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "evdev") == 0))
		{
			SDL_Log("no display: SDL chose the %s video driver", driver);
			SDL_Quit();
			return false;
		}
		RegisterEvents();
		g_videoReady = true;
		g_haveDesktopMode = false;
		PollDesktopMode();
		return true;
	}

	void QuitVideo()
	{
		if (!g_videoReady)
			return;
		g_wakeEvent.store(0);
		SDL_Quit();
		g_videoReady = false;
		g_quitEvent = 0;
		g_pending.clear();
		g_mainWindow = nullptr;
		std::lock_guard lock(g_snapshotMutex);
		g_snapshot = WindowSnapshot{};
	}

	void InstallSignalHandlers()
	{
		struct sigaction action{};
		action.sa_handler = OnTerminationSignal;
		sigemptyset(&action.sa_mask);
		sigaction(SIGINT, &action, nullptr);
		sigaction(SIGTERM, &action, nullptr);
	}

	void SetWindowProcedure(WindowProcedure procedure)
	{
		g_procedure = procedure;
	}

	bool IsAnotherInstanceRunning(const std::string& programKey)
	{
		if (g_instanceLock >= 0)
			return false;
		const char* runtime = std::getenv("XDG_RUNTIME_DIR");
		std::string folder = (runtime && *runtime) ? runtime : "/tmp";
		const std::size_t hash = std::hash<std::string>{}(programKey);
		const std::string path = folder + "/tovel-" + std::to_string(getuid()) + "-" + std::to_string(hash) + ".lock";
		// Private to the user, and never through a planted link.
		const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
		if (fd < 0)
			return false;
		if (flock(fd, LOCK_EX | LOCK_NB) != 0)
		{
			close(fd);
			return true;
		}
		g_instanceLock = fd;
		return false;
	}

	SDL_Window* CreateMainWindow(const std::string& utf8Title, int x, int y, int clientWidth, int clientHeight, bool frame, bool sizeable)
	{
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		// Depth and stencil live in the engine's own targets, never in the window; a window without them is also
		// one the software rasteriser fills rectangles into whole.
		SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
		SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
		// On X11 the window takes the visual of its context's own connection and is no GL window of SDL's.
		const bool ownVisual = gpu::PrepareWindowVisual();
		Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI | (ownVisual ? 0 : SDL_WINDOW_OPENGL);
		if (!frame)
			flags |= SDL_WINDOW_BORDERLESS;
		if (sizeable)
			flags |= SDL_WINDOW_RESIZABLE;
		SDL_Window* window = SDL_CreateWindow(utf8Title.c_str(), x, y, clientWidth, clientHeight, flags);
		if (ownVisual)
		{
			gpu::EndWindowVisual();
			if (!window)
				window = SDL_CreateWindow(utf8Title.c_str(), x, y, clientWidth, clientHeight, flags | SDL_WINDOW_OPENGL);
		}
		if (!window)
		{
			// A display without GL still gets a window; the graphics component reports what it lacks.
			window = SDL_CreateWindow(utf8Title.c_str(), x, y, clientWidth, clientHeight, flags & ~Uint32(SDL_WINDOW_OPENGL));
		}
		else
		{
			// The GL driver is loaded already, whether or not a context follows.
			KeepLoadedLibraries();
		}
		if (!window)
		{
			SDL_Log("SDL_CreateWindow failed: %s", SDL_GetError());
			return nullptr;
		}
		SDL_SetWindowMinimumSize(window, 20, 80);
		g_mainWindow = window;
		RefreshWindowSnapshot();
		return window;
	}

	void DestroyWindow(SDL_Window* window)
	{
		if (!window)
			return;
		if (g_procedure)
			g_procedure(Message{ WM_DESTROY, 0, 0 });
		SDL_DestroyWindow(window);
		if (window == g_mainWindow)
		{
			g_mainWindow = nullptr;
			std::lock_guard lock(g_snapshotMutex);
			g_snapshot.exists = false;
		}
	}

	void ShowWindow(SDL_Window* window)
	{
		if (!window)
			return;
		SDL_ShowWindow(window);
		SDL_RaiseWindow(window);
		SDL_SetWindowInputFocus(window);
		RefreshWindowSnapshot();
	}

	void SetWindowTitle(SDL_Window* window, const std::string& utf8Title)
	{
		if (window)
			SDL_SetWindowTitle(window, utf8Title.c_str());
	}

	void SetWindowPosition(SDL_Window* window, int x, int y)
	{
		if (!window)
			return;
		SDL_SetWindowPosition(window, x, y);
		RefreshWindowSnapshot();
	}

	void SetWindowClientSize(SDL_Window* window, int width, int height)
	{
		if (!window)
			return;
		SDL_SetWindowSize(window, width, height);
		RefreshWindowSnapshot();
	}

	void SetWindowFrame(SDL_Window* window, bool frame, bool sizeable)
	{
		if (!window)
			return;
		SDL_SetWindowBordered(window, frame ? SDL_TRUE : SDL_FALSE);
		SDL_SetWindowResizable(window, sizeable ? SDL_TRUE : SDL_FALSE);
		RefreshWindowSnapshot();
	}

	void MinimizeWindow(SDL_Window* window)
	{
		if (window)
			SDL_MinimizeWindow(window);
	}

	void MaximizeWindow(SDL_Window* window)
	{
		if (window)
			SDL_MaximizeWindow(window);
	}

	void RestoreWindow(SDL_Window* window)
	{
		if (window)
			SDL_RestoreWindow(window);
	}

	bool SetWindowDisplayMode(SDL_Window* window, int width, int height)
	{
		if (!window)
			return false;
		if (width == 0 && height == 0)
			return SDL_SetWindowDisplayMode(window, nullptr) == 0;
		SDL_DisplayMode wanted{};
		wanted.w = width;
		wanted.h = height;
		SDL_DisplayMode closest{};
		const int display = std::max(0, SDL_GetWindowDisplayIndex(window));
		if (!SDL_GetClosestDisplayMode(display, &wanted, &closest) || closest.w != width || closest.h != height)
			return false;
		return SDL_SetWindowDisplayMode(window, &closest) == 0;
	}

	bool SetWindowIcon(SDL_Window* window, const std::uint8_t* rgba, int width, int height)
	{
		if (!window || !rgba || width <= 0 || height <= 0)
			return false;
		SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(rgba), width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
		if (!surface)
			return false;
		SDL_SetWindowIcon(window, surface);
		SDL_FreeSurface(surface);
		return true;
	}

	bool ClipCursorToWindow(SDL_Window* window, bool clip)
	{
		if (!window)
			return false;
		SDL_SetWindowMouseGrab(window, clip ? SDL_TRUE : SDL_FALSE);
		return (SDL_GetWindowMouseGrab(window) == SDL_TRUE) == clip;
	}

	bool HasTouchDevice()
	{
		return g_videoReady && SDL_GetNumTouchDevices() > 0;
	}

	std::vector<DisplayMode> GetDisplayModes()
	{
		std::vector<DisplayMode> modes;
		if (!g_videoReady)
			return modes;
		const int count = SDL_GetNumDisplayModes(0);
		for (int i = 0; i < count; ++i)
		{
			SDL_DisplayMode mode{};
			if (SDL_GetDisplayMode(0, i, &mode) == 0)
				modes.push_back(DisplayMode{ mode.w, mode.h, EffectiveRefresh(mode.refresh_rate) });
		}
		return modes;
	}

	WindowSnapshot GetWindowSnapshot()
	{
		std::lock_guard lock(g_snapshotMutex);
		return g_snapshot;
	}

	void SetWindowSnapshotForTesting(const WindowSnapshot& snapshot)
	{
		std::lock_guard lock(g_snapshotMutex);
		g_snapshot = snapshot;
	}

	void RefreshWindowSnapshot()
	{
		if (!g_videoReady)
			return;
		WindowSnapshot s;
		SDL_Rect bounds{};
		if (SDL_GetDisplayBounds(0, &bounds) == 0)
			s.screen = ScreenRect{ bounds.x, bounds.y, bounds.w, bounds.h };
		if (SDL_GetDisplayUsableBounds(0, &bounds) == 0)
			s.usable = ScreenRect{ bounds.x, bounds.y, bounds.w, bounds.h };
		int globalX = 0, globalY = 0;
		SDL_GetGlobalMouseState(&globalX, &globalY);
		if (SDL_Window* window = g_mainWindow)
		{
			s.exists = true;
			SDL_GetWindowPosition(window, &s.client.x, &s.client.y);
			SDL_GetWindowSize(window, &s.client.w, &s.client.h);
			if (SDL_GetWindowBordersSize(window, &s.borderTop, &s.borderLeft, &s.borderBottom, &s.borderRight) != 0)
				s.borderTop = s.borderLeft = s.borderBottom = s.borderRight = 0;
			const Uint32 flags = SDL_GetWindowFlags(window);
			s.shown = (flags & SDL_WINDOW_SHOWN) != 0;
			s.minimized = (flags & SDL_WINDOW_MINIMIZED) != 0;
			s.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
			s.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
			s.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
		}
		std::lock_guard lock(g_snapshotMutex);
		const bool globalMoved = !g_haveGlobalCursor || globalX != g_globalCursorX || globalY != g_globalCursorY;
		g_haveGlobalCursor = true;
		g_globalCursorX = globalX;
		g_globalCursorY = globalY;
		s.cursorX = globalMoved ? globalX : g_snapshot.cursorX;
		s.cursorY = globalMoved ? globalY : g_snapshot.cursorY;
		g_snapshot = s;
	}

	void AcceptDroppedFiles(bool accept)
	{
		RunOnWindowThread([accept] {
			const int state = accept ? SDL_ENABLE : SDL_IGNORE;
			for (const Uint32 type : { SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPCOMPLETE })
				SDL_EventState(type, state);
		});
	}

	bool SetCompositionPosition(SDL_Window* window, int x, int y)
	{
		if (!window || !g_videoReady)
			return false;
		SDL_Rect rect{ x, y, 1, 1 };
		SDL_SetTextInputRect(&rect);
		return true;
	}

	void PostQuitMessage()
	{
		RegisterEvents();
		SDL_Event event{};
		event.type = g_quitEvent;
		SDL_PushEvent(&event);
	}

	void PostPlayerEvent(std::uint64_t wParam)
	{
		RegisterEvents();
		SDL_Event event{};
		event.type = g_playerEvent;
		event.user.data1 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(wParam));
		SDL_PushEvent(&event);
	}

	void WakeWindowThread()
	{
		const Uint32 type = g_wakeEvent.load();
		if (type == 0)
			return;
		SDL_Event event{};
		event.type = type;
		SDL_PushEvent(&event);
	}

	void WaitForWindowWork(int timeoutMs)
	{
		// Before SDL runs there is nothing to wait on: the old 1 ms cadence.
		if (!g_videoReady || g_wakeEvent.load() == 0)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
			return;
		}
		SDL_WaitEventTimeout(nullptr, timeoutMs);
	}

	PeekResult PeekMessage(Message& out)
	{
		if (g_signalled.exchange(false))
		{
			out = Message{ WM_CLOSE, 0, 0 };
			return PeekResult::Message;
		}
		if (!g_pending.empty())
		{
			out = g_pending.front();
			g_pending.pop_front();
			return PeekResult::Message;
		}
		if (!g_videoReady)
			return PeekResult::Empty;

		SDL_Event event;
		while (SDL_PollEvent(&event))
		{
			if (event.type == g_quitEvent)
				return PeekResult::Quit;
			if (event.type == g_wakeEvent.load())
				continue;
			if (event.type == g_playerEvent)
			{
				out = Message{ WM_PLAYER_EVENT, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(event.user.data1)), 0 };
				return PeekResult::Message;
			}
			Message translated[64];
			const int count = TranslateEvent(event, translated, 64);
			if (event.type == SDL_DROPFILE || event.type == SDL_DROPTEXT)
				SDL_free(event.drop.file);
			if (count == 0)
				continue;
			for (int i = 1; i < count; ++i)
				g_pending.push_back(translated[i]);
			out = translated[0];
			return PeekResult::Message;
		}

		// The queue is drained: measure the window and the desktop for this turn, and let GTK serve
		// what other programs ask of the clipboard.
		RefreshWindowSnapshot();
		PollDesktopMode();
		gtk::Iterate();
		if (!g_pending.empty())
		{
			out = g_pending.front();
			g_pending.pop_front();
			return PeekResult::Message;
		}
		return PeekResult::Empty;
	}
}
