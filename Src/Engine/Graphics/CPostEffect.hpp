#pragma once
#include "ITovelPostEffect.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CPostEffect final : public ITovelPostEffect
	{
	public:
		bool init() override;
		bool isActive() const override;
		void apply() override;
	};
}
