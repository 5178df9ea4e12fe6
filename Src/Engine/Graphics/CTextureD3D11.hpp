#pragma once
#include "ITovelTexture.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CTextureD3D11 final : public ITovelTexture
	{
	public:
		bool init() override;
	};
}
