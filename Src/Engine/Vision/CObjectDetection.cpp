#include "CObjectDetection.hpp"

namespace tvl
{
	ITovelObjectDetection* ITovelObjectDetection::Create()
	{
		return new CObjectDetection();
	}
}
