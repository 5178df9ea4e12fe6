#pragma once
#include "ITovelFFT.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CFFT final : public ITovelFFT
	{
	public:
		bool init() override;
	};
}
