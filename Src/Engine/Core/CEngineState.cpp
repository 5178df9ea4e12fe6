#include "CEngineState.hpp"

namespace tvl
{
	ITovelEngineState* ITovelEngineState::Create()
	{
		return new CEngineState();
	}
}
