#include "CApplicationUtility.hpp"

namespace tvl
{
	ITovelApplicationUtility* ITovelApplicationUtility::Create()
	{
		return new CApplicationUtility();
	}
	void CApplicationUtility::draw()
	{
	}
}
