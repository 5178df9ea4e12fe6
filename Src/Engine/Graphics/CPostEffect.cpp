#include "CPostEffect.hpp"

namespace tvl
{
	ITovelPostEffect* ITovelPostEffect::Create()
	{
		return new CPostEffect();
	}
	bool CPostEffect::init()
	{
		return true;
	}
}
