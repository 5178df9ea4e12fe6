#include "CInput.hpp"

namespace tvl
{
	ITovelInput* ITovelInput::Create()
	{
		return new CInput();
	}
	bool CInput::init(WindowHandle window)
	{
		(void)window;
		return true;
	}

	void CInput::update()
	{
	}
}
