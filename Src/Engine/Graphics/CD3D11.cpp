#include "CD3D11.hpp"

namespace tvl
{
	ITovelGraphics* ITovelGraphics::Create()
	{
		return new CD3D11();
	}
	bool CD3D11::init(WindowHandle window, const WindowState& state, bool windowed)
	{
		(void)window;
		(void)state;
		(void)windowed;
		return true;
	}

	bool CD3D11::render()
	{
		return true;
	}

	bool CD3D11::present()
	{
		return true;
	}

	void CD3D11::clearTargets()
	{
	}
}
