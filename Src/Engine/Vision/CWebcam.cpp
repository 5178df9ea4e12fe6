#include "CWebcam.hpp"

namespace tvl
{
	ITovelWebcam* ITovelWebcam::Create()
	{
		return new CWebcam();
	}
	void CWebcam::update()
	{
	}
}
