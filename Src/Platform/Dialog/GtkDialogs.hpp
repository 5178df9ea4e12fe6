#pragma once
#include "Dialogs.hpp"

namespace tvl::platform::dialog
{
	// The dialog on the started GTK, above the X window owner (0 for none): the desktop module's dialogs.
	Answer RunGtk(const Request& request, unsigned long owner);
}
