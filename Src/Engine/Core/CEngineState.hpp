#pragma once
#include "ITovelEngineState.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CEngineState final : public ITovelEngineState
	{
	public:
	};
}
