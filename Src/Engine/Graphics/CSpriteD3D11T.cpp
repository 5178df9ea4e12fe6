#include "CSpriteD3D11T.hpp"

namespace tvl
{
	ITovelSprite* ITovelSprite::Create()
	{
		return new CSpriteD3D11T();
	}

	bool CSpriteD3D11T::init(gpu::Device*, gpu::Context*)
	{
		return true;
	}

	bool CSpriteD3D11T::isEmpty() const
	{
		return true;
	}

	void CSpriteD3D11T::flush()
	{
	}
}
