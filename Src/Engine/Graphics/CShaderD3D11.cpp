#include "CShaderD3D11.hpp"

namespace tvl
{
	ITovelShader* ITovelShader::Create()
	{
		return new CShaderD3D11();
	}
	bool CShaderD3D11::init()
	{
		return true;
	}
}
