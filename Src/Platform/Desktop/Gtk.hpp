#pragma once

namespace tvl::platform::desktop
{
	class IDesktop;
}

// GTK beside SDL on the window thread: the dialogs and the clipboard, through the desktop module.
namespace tvl::platform::gtk
{
	// Loads the desktop module and starts GTK once, on the window thread; false without a display GTK can open or
	// while the module cannot be loaded (a later call tries the module again).
	bool Start();
	// Serves GTK's pending work, such as other programs asking for what this one copied. The window
	// thread calls it every turn; it does nothing before Start.
	void Iterate();
	// The started module (window thread); null before Start succeeded.
	desktop::IDesktop* Desktop();
}
