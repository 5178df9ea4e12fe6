#pragma once
#include "ITovelCursor.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CCursor final : public ITovelCursor
	{
	public:
		bool init(WindowHandle window) override;
		void draw() override;
		void apply() override;
	};
}
