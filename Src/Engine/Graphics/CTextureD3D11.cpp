#include "CTextureD3D11.hpp"

namespace tvl
{
	ITovelTexture* ITovelTexture::Create()
	{
		return new CTextureD3D11();
	}
	bool CTextureD3D11::init()
	{
		return true;
	}
}
