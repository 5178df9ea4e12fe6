#pragma once
#include "ITovelSprite.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CSpriteD3D11T final : public ITovelSprite
	{
	public:
		bool init(gpu::Device* device, gpu::Context* context) override;
		bool isEmpty() const override;
		void flush() override;
	};
}
