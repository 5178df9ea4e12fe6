#include "Video.hpp"
#include <SDL.h>
#include <atomic>
#include <csignal>
#include <deque>

namespace tvl::platform
{
	namespace
	{
		std::atomic<bool> g_signalled{ false };
		Uint32 g_quitEvent = 0;
		Uint32 g_playerEvent = 0;
		WindowProcedure g_procedure = nullptr;
		// Messages translated from one event that did not fit the current step.
		std::deque<Message> g_pending;
		bool g_videoReady = false;

		extern "C" void OnTerminationSignal(int)
		{
			g_signalled.store(true);
		}

		void RegisterEvents()
		{
			if (g_quitEvent == 0)
			{
				const Uint32 first = SDL_RegisterEvents(2);
				if (first != Uint32(-1))
				{
					g_quitEvent = first;
					g_playerEvent = first + 1;
				}
			}
		}
	}

	bool InitVideo()
	{
		if (g_videoReady)
			return true;
		SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
		SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
		if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
		{
			SDL_Log("SDL_Init failed: %s", SDL_GetError());
			return false;
		}
		RegisterEvents();
		g_videoReady = true;
		return true;
	}

	void QuitVideo()
	{
		if (!g_videoReady)
			return;
		SDL_Quit();
		g_videoReady = false;
		g_quitEvent = 0;
		g_pending.clear();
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

	SDL_Window* CreateMainWindow(const std::string& utf8Title, int clientWidth, int clientHeight)
	{
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
		SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
		SDL_Window* window = SDL_CreateWindow(utf8Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth, clientHeight,
			SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
		if (!window)
		{
			// A display without GL still gets a window; the graphics component reports what it lacks.
			window = SDL_CreateWindow(utf8Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, clientWidth, clientHeight, SDL_WINDOW_HIDDEN);
		}
		if (!window)
			SDL_Log("SDL_CreateWindow failed: %s", SDL_GetError());
		return window;
	}

	void DestroyWindow(SDL_Window* window)
	{
		if (!window)
			return;
		if (g_procedure)
			g_procedure(Message{ WM_DESTROY, 0, 0 });
		SDL_DestroyWindow(window);
	}

	void ShowWindow(SDL_Window* window)
	{
		if (!window)
			return;
		SDL_ShowWindow(window);
		SDL_RaiseWindow(window);
	}

	void SetWindowTitle(SDL_Window* window, const std::string& utf8Title)
	{
		if (window)
			SDL_SetWindowTitle(window, utf8Title.c_str());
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
			if (event.type == g_playerEvent)
			{
				out = Message{ WM_PLAYER_EVENT, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(event.user.data1)), 0 };
				return PeekResult::Message;
			}
			Message translated[8];
			const int count = TranslateEvent(event, translated, 8);
			if (count == 0)
				continue;
			for (int i = 1; i < count; ++i)
				g_pending.push_back(translated[i]);
			out = translated[0];
			return PeekResult::Message;
		}
		return PeekResult::Empty;
	}
}
