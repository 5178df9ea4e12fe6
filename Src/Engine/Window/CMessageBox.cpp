#include "CMessageBox.hpp"

namespace tvl
{
	ITovelMessageBox* ITovelMessageBox::Create()
	{
		return new CMessageBox();
	}
}
