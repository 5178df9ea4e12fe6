#pragma once
#include "ITovelScene.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CSceneD3D11 final : public ITovelScene
	{
	public:
		bool init() override;
	};
}
