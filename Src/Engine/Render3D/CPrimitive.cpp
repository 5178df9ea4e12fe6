#include "CPrimitive.hpp"

namespace tvl
{
	ITovelPrimitive* ITovelPrimitive::Create()
	{
		return new CPrimitive();
	}
	bool CPrimitive::init()
	{
		return true;
	}
}
