#pragma once
#include "ITovelGDIPlus.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CGDIPlus final : public ITovelGDIPlus
	{
	public:
		bool init() override;
	};
}
