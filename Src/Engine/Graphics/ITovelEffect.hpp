#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelEffect
	{
	public:
		static ITovelEffect* Create();

		virtual ~ITovelEffect() = default;
		virtual bool init() = 0;
	};
}
