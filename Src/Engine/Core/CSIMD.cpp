#include "CSIMD.hpp"

namespace tvl
{
	ITovelSIMD* ITovelSIMD::Create()
	{
		return new CSIMD();
	}
	bool CSIMD::init()
	{
		return true;
	}
}
