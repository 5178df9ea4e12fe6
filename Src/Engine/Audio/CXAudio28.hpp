#pragma once
#include "ITovelSound.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CXAudio28 final : public ITovelSound
	{
	public:
		bool init() override;
	};
}
