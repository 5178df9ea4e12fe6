#include "CClipboard.hpp"

namespace tvl
{
	ITovelClipboard* ITovelClipboard::Create()
	{
		return new CClipboard();
	}
	void CClipboard::setWindow(WindowHandle window)
	{
		(void)window;
	}
}
