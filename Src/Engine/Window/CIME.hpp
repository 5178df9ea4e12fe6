#pragma once
#include "ITovelIME.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CIME final : public ITovelIME
	{
	public:
		void setWindow(WindowHandle window) override;
		void onStartComposition() override;
	};
}
