#include "CCompression.hpp"

namespace tvl
{
	ITovelCompression* ITovelCompression::Create()
	{
		return new CCompression();
	}
	bool CCompression::init()
	{
		return true;
	}
}
