#include "CFFT.hpp"

namespace tvl
{
	ITovelFFT* ITovelFFT::Create()
	{
		return new CFFT();
	}
	bool CFFT::init()
	{
		return true;
	}
}
