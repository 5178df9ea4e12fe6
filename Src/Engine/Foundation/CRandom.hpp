#pragma once
#include "ITovelRandom.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CRandom final : public ITovelRandom
	{
	public:
	};
}
