#pragma once
#include "ITovelWave.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CWave final : public ITovelWave
	{
	public:
		bool init() override;
	};
}
