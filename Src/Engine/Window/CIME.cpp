#include "CIME.hpp"

namespace tvl
{
	ITovelIME* ITovelIME::Create()
	{
		return new CIME();
	}
	void CIME::setWindow(WindowHandle window)
	{
		(void)window;
	}

	void CIME::onStartComposition()
	{
	}
}
