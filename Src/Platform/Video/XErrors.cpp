#include "VideoInternal.hpp"
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace tvl::platform::detail
{
	namespace
	{
		XErrorHandler g_previousHandler = nullptr;

		// An event sent to a window that is gone reaches nobody and harms nothing. SDL wakes a waiting thread
		// with an event sent to the window over a second connection; a busy X server may take the window's
		// destruction on the first connection before it, and Xlib's default handler would end the process.
		int TolerateEventsToVanishedWindows(Display* display, XErrorEvent* error)
		{
			if (error->error_code == BadWindow && error->request_code == X_SendEvent)
				return 0;
			return g_previousHandler ? g_previousHandler(display, error) : 0;
		}
	}

	void InstallXErrorHandler()
	{
		// Before SDL's video starts: SDL keeps the handler it finds and gives it back when it quits.
		static const bool installed = [] {
			g_previousHandler = XSetErrorHandler(&TolerateEventsToVanishedWindows);
			return true;
		}();
		(void)installed;
	}
}
