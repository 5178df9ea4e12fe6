#include "CDragdrop.hpp"

namespace tvl
{
	ITovelDragdrop* ITovelDragdrop::Create()
	{
		return new CDragdrop();
	}
	void CDragdrop::setWindow(WindowHandle window)
	{
		(void)window;
	}

	void CDragdrop::onDropFiles(int64 drop)
	{
		(void)drop;
	}
}
