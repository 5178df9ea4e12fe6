#pragma once
#include "ITovelGUI.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CGUI final : public ITovelGUI
	{
	public:
		bool init() override;
		void update() override;
		void draw() override;
	};
}
