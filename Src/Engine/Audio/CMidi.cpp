#include "CMidi.hpp"

namespace tvl
{
	ITovelMidi* ITovelMidi::Create()
	{
		return new CMidi();
	}
}
