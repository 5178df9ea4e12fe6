#include "CGDIPlus.hpp"

namespace tvl
{
	ITovelGDIPlus* ITovelGDIPlus::Create()
	{
		return new CGDIPlus();
	}
	bool CGDIPlus::init()
	{
		return true;
	}
}
