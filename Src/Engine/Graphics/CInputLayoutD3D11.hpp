#pragma once
#include "ITovelInputLayout.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CInputLayoutD3D11 final : public ITovelInputLayout
	{
	public:
		bool init() override;
	};
}
