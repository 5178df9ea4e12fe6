#pragma once
#include "ITovelInput.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CInput final : public ITovelInput
	{
	public:
		bool init(WindowHandle window) override;
		void update() override;
	};
}
