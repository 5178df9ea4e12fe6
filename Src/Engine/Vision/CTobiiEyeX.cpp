#include "CTobiiEyeX.hpp"

namespace tvl
{
	ITovelTobiiEyeX* ITovelTobiiEyeX::Create()
	{
		return new CTobiiEyeX();
	}
	bool CTobiiEyeX::init()
	{
		return false;
	}

	void CTobiiEyeX::update()
	{
	}
}
