#include "CKinectV2.hpp"

namespace tvl
{
	ITovelKinectV2* ITovelKinectV2::Create()
	{
		return new CKinectV2();
	}
	bool CKinectV2::init()
	{
		return false;
	}

	void CKinectV2::update()
	{
	}
}
