#pragma once
#include "ITovelMP3.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CMP3 final : public ITovelMP3
	{
	public:
		bool init() override;
	};
}
