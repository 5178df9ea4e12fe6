#include "CRandom.hpp"

namespace tvl
{
	ITovelRandom* ITovelRandom::Create()
	{
		return new CRandom();
	}
}
