#pragma once
#include "ITovelAddon.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CAddon final : public ITovelAddon
	{
	public:
		bool update() override;
	};
}
