#pragma once
#include "ITovelPrimitive.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CPrimitive final : public ITovelPrimitive
	{
	public:
		bool init() override;
	};
}
