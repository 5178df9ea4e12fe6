#include "CQR.hpp"

namespace tvl
{
	ITovelQR* ITovelQR::Create()
	{
		return new CQR();
	}
	bool CQR::init()
	{
		return true;
	}
}
