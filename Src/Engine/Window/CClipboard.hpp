#pragma once
#include "ITovelClipboard.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CClipboard final : public ITovelClipboard
	{
	public:
		void setWindow(WindowHandle window) override;
	};
}
