#pragma once
#include "ITovelMidi.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CMidi final : public ITovelMidi
	{
	public:
	};
}
