#include "CAddon.hpp"

namespace tvl
{
	ITovelAddon* ITovelAddon::Create()
	{
		return new CAddon();
	}
	bool CAddon::update()
	{
		return true;
	}
}
