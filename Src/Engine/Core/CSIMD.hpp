#pragma once
#include "ITovelSIMD.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CSIMD final : public ITovelSIMD
	{
	public:
		bool init() override;
	};
}
