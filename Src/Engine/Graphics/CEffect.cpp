#include "CEffect.hpp"

namespace tvl
{
	ITovelEffect* ITovelEffect::Create()
	{
		return new CEffect();
	}
	bool CEffect::init()
	{
		return true;
	}
}
