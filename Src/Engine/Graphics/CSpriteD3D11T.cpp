#include "CSpriteD3D11T.hpp"

namespace tvl
{
	ITovelSprite* ITovelSprite::Create()
	{
		return new CSpriteD3D11T();
	}
	bool CSpriteD3D11T::init()
	{
		return true;
	}
}
