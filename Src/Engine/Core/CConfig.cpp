#include "CConfig.hpp"

namespace tvl
{
	ITovelConfig* ITovelConfig::Create()
	{
		return new CConfig();
	}
	bool CConfig::init()
	{
		return true;
	}
}
