#pragma once
#include "ITovelFont.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CFont final : public ITovelFont
	{
	public:
		bool init(WindowHandle window) override;
	};
}
