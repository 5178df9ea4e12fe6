#pragma once
#include "ITovelAR.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CAR final : public ITovelAR
	{
	public:
	};
}
