#include "CCursor.hpp"

namespace tvl
{
	ITovelCursor* ITovelCursor::Create()
	{
		return new CCursor();
	}
	bool CCursor::init(WindowHandle window)
	{
		(void)window;
		return true;
	}

	void CCursor::draw()
	{
	}

	void CCursor::apply()
	{
	}
}
