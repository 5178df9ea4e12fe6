#include "CInputLayoutD3D11.hpp"

namespace tvl
{
	ITovelInputLayout* ITovelInputLayout::Create()
	{
		return new CInputLayoutD3D11();
	}
	bool CInputLayoutD3D11::init()
	{
		return true;
	}
}
