#include "Gtk.hpp"
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <SDL.h>
#include <SDL_syswm.h>

namespace tvl::platform::gtk
{
	namespace
	{
		// 0 not tried, 1 running, -1 failed.
		int g_state = 0;
		// The owner's wrapper is kept: releasing a foreign window's wrapper may take the window with it.
		GdkWindow* g_parent = nullptr;
		Window g_parentId = 0;
	}

	bool Start()
	{
		if (g_state == 0)
		{
			// The window layer speaks X11, so the dialogs must too: a transient parent is an X window.
			gdk_set_allowed_backends("x11");
			g_state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
		}
		return g_state == 1;
	}

	void Iterate()
	{
		if (g_state != 1)
			return;
		while (g_main_context_iteration(nullptr, FALSE))
		{
		}
	}

	void SetTransientFor(void* gtkWindow, SDL_Window* owner)
	{
		if (!owner || !gtkWindow)
			return;
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		if (!SDL_GetWindowWMInfo(owner, &info) || info.subsystem != SDL_SYSWM_X11)
			return;
		GdkDisplay* display = gdk_display_get_default();
		if (!display || !GDK_IS_X11_DISPLAY(display))
			return;
		GtkWidget* widget = GTK_WIDGET(gtkWindow);
		gtk_widget_realize(widget);
		if (!g_parent || g_parentId != info.info.x11.window)
		{
			g_parent = gdk_x11_window_foreign_new_for_display(display, info.info.x11.window);
			g_parentId = info.info.x11.window;
		}
		if (g_parent)
			gdk_window_set_transient_for(gtk_widget_get_window(widget), g_parent);
	}
}
