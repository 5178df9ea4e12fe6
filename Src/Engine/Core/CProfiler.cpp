#include "CProfiler.hpp"

namespace tvl
{
	ITovelProfiler* ITovelProfiler::Create()
	{
		return new CProfiler();
	}
	bool CProfiler::init()
	{
		return true;
	}

	void CProfiler::endFrame()
	{
	}

	void CProfiler::countFrame()
	{
	}

	bool CProfiler::checkAssetChurn()
	{
		return true;
	}
}
