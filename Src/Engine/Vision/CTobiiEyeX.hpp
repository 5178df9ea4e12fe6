#pragma once
#include "ITovelTobiiEyeX.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CTobiiEyeX final : public ITovelTobiiEyeX
	{
	public:
		bool init() override;
		void update() override;
	};
}
