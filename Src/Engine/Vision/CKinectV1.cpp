#include "CKinectV1.hpp"

namespace tvl
{
	ITovelKinectV1* ITovelKinectV1::Create()
	{
		return new CKinectV1();
	}
	bool CKinectV1::init()
	{
		return false;
	}

	void CKinectV1::update()
	{
	}
}
