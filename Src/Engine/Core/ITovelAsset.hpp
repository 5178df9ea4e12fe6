#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelAsset
	{
	public:
		static ITovelAsset* Create();

		virtual ~ITovelAsset() = default;
		virtual bool update() = 0;
	};
}
