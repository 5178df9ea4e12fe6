#pragma once
#include "ITovelWebcam.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CWebcam final : public ITovelWebcam
	{
	public:
		void update() override;
	};
}
