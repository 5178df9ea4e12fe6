#include "CXAudio28.hpp"

namespace tvl
{
	ITovelSound* ITovelSound::Create()
	{
		return new CXAudio28();
	}
	bool CXAudio28::init()
	{
		return true;
	}
}
