#pragma once
#include "ITovelShader.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CShaderD3D11 final : public ITovelShader
	{
	public:
		bool init() override;
	};
}
