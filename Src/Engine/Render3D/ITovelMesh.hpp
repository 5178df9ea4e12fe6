#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelMesh
	{
	public:
		static ITovelMesh* Create();

		virtual ~ITovelMesh() = default;
		virtual bool init() = 0;
	};
}
