#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelPostEffect
	{
	public:
		static ITovelPostEffect* Create();

		virtual ~ITovelPostEffect() = default;
		virtual bool init() = 0;
	};
}
