#include "Gtk.hpp"
#include "DesktopModule.hpp"
#include "../Library/SharedLibrary.hpp"

namespace tvl::platform::gtk
{
	namespace
	{
		// Window thread only. 0 not started, 1 running, -1 GTK failed to start.
		int g_state = 0;
		desktop::IDesktop* g_desktop = nullptr;

		desktop::IDesktop* LoadModule()
		{
			using EntryPoint = desktop::IDesktop* (*)();
			// Never unloaded: GTK cannot be taken out of a process once started.
			static auto* module = new SharedLibrary();
			if (!module->isOpen() && !module->open(DesktopModuleName))
				return nullptr;
			const auto entry = module->function<EntryPoint>("TovelDesktopModule");
			return entry ? entry() : nullptr;
		}
	}

	bool Start()
	{
		if (g_state == 0)
		{
			if (desktop::IDesktop* module = LoadModule())
			{
				g_state = module->start() ? 1 : -1;
				if (g_state == 1)
					g_desktop = module;
			}
		}
		return g_state == 1;
	}

	void Iterate()
	{
		if (g_desktop)
			g_desktop->iterate();
	}

	desktop::IDesktop* Desktop()
	{
		return g_desktop;
	}
}
