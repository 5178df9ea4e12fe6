#pragma once
#include "ITovelCompression.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CCompression final : public ITovelCompression
	{
	public:
		bool init() override;
	};
}
