#include "CDialog.hpp"

namespace tvl
{
	ITovelDialog* ITovelDialog::Create()
	{
		return new CDialog();
	}
	void CDialog::setWindow(WindowHandle window)
	{
		(void)window;
	}
}
