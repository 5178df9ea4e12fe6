#include "CSplash.hpp"

namespace tvl
{
	ITovelSplash* ITovelSplash::Create()
	{
		return new CSplash();
	}
	bool CSplash::init()
	{
		return true;
	}

	void CSplash::present(int32 sleepMs, uint8 alpha)
	{
		(void)sleepMs;
		(void)alpha;
	}

	void CSplash::close(bool immediate)
	{
		(void)immediate;
	}
}
