#include "CAR.hpp"

namespace tvl
{
	ITovelAR* ITovelAR::Create()
	{
		return new CAR();
	}
}
