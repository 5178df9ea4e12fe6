#pragma once
#include "ITovelConfig.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CConfig final : public ITovelConfig
	{
	public:
		bool init() override;
	};
}
