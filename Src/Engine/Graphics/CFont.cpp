#include "CFont.hpp"

namespace tvl
{
	ITovelFont* ITovelFont::Create()
	{
		return new CFont();
	}
	bool CFont::init(WindowHandle window)
	{
		(void)window;
		return true;
	}
}
