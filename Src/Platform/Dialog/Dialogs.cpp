/*
 * Routes each dialog request to the installed handler, which takes precedence, or else to the
 * desktop module's GTK dialogs. The GTK path gets the owner as an X11 window id, where 0 means no
 * owner.
 */
#include "Dialogs.hpp"
#include <SDL.h>
#include <SDL_syswm.h>
#include <mutex>
#include "../Desktop/DesktopModule.hpp"
#include "../Desktop/Gtk.hpp"

namespace tvl::platform::dialog
{
	namespace
	{
		std::mutex g_handlerMutex;
		std::function<Answer(const Request&)> g_handler;

		// The owner's X window: the dialogs speak X11 as the window layer does.
		unsigned long X11Window(SDL_Window* owner)
		{
			SDL_SysWMinfo info;
			// SDL reads this version to know the struct layout, so it must be set before the
			// query.
			SDL_VERSION(&info.version);
			if (!owner || !SDL_GetWindowWMInfo(owner, &info) || info.subsystem != SDL_SYSWM_X11)
				return 0;
			return static_cast<unsigned long>(info.info.x11.window);
		}
	}

	Answer Run(const Request& r)
	{
		{
			// The handler runs under this non-recursive lock, so it must not call back into these
			// functions.
			std::lock_guard lock(g_handlerMutex);
			if (g_handler)
				return g_handler(r);
		}
		if (!gtk::Start())
			return Answer();
		return gtk::Desktop()->runDialog(r, X11Window(r.owner));
	}

	bool Available()
	{
		{
			std::lock_guard lock(g_handlerMutex);
			if (g_handler)
				return true;
		}
		return gtk::Start();
	}

	void SetHandlerForTesting(std::function<Answer(const Request&)> handler)
	{
		std::lock_guard lock(g_handlerMutex);
		g_handler = std::move(handler);
	}
}
