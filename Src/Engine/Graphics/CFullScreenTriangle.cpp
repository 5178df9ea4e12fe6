#include "CFullScreenTriangle.hpp"

namespace tvl
{
	ITovelFullScreenTriangle* ITovelFullScreenTriangle::Create()
	{
		return new CFullScreenTriangle();
	}
	bool CFullScreenTriangle::init()
	{
		return true;
	}
}
