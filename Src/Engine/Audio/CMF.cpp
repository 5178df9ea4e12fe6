#include "CMF.hpp"

namespace tvl
{
	ITovelMF* ITovelMF::Create()
	{
		return new CMF();
	}
	bool CMF::init()
	{
		return true;
	}
}
