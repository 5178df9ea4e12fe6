#pragma once
#include "ITovelEffect.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CEffect final : public ITovelEffect
	{
	public:
		bool init() override;
	};
}
