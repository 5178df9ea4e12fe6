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

	bool CPostEffect::isActive() const
	{
		return false;
	}

	void CPostEffect::apply()
	{
	}
}
