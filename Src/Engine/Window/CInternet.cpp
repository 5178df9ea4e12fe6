#include "CInternet.hpp"

namespace tvl
{
	ITovelInternet* ITovelInternet::Create()
	{
		return new CInternet();
	}
}
