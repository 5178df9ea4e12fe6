#pragma once
#include "ITovelMesh.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CMeshD3D11 final : public ITovelMesh
	{
	public:
		bool init() override;
	};
}
