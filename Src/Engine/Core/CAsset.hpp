#pragma once
#include "ITovelAsset.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CAsset final : public ITovelAsset
	{
	public:
		bool update() override;
	};
}
