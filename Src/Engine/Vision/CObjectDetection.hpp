#pragma once
#include "ITovelObjectDetection.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CObjectDetection final : public ITovelObjectDetection
	{
	public:
	};
}
