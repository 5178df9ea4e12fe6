#pragma once
#include "ITovelApplicationUtility.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CApplicationUtility final : public ITovelApplicationUtility
	{
	public:
		void draw() override;
	};
}
