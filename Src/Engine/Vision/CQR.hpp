#pragma once
#include "ITovelQR.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CQR final : public ITovelQR
	{
	public:
		bool init() override;
	};
}
