#include "CWave.hpp"

namespace tvl
{
	ITovelWave* ITovelWave::Create()
	{
		return new CWave();
	}
	bool CWave::init()
	{
		return true;
	}
}
