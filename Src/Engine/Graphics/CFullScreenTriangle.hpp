#pragma once
#include "ITovelFullScreenTriangle.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CFullScreenTriangle final : public ITovelFullScreenTriangle
	{
	public:
		bool init() override;
	};
}
