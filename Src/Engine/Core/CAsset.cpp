#include "CAsset.hpp"

namespace tvl
{
	ITovelAsset* ITovelAsset::Create()
	{
		return new CAsset();
	}
	bool CAsset::update()
	{
		return true;
	}
}
