#include "CMP3.hpp"

namespace tvl
{
	ITovelMP3* ITovelMP3::Create()
	{
		return new CMP3();
	}
	bool CMP3::init()
	{
		return true;
	}
}
