#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelApplicationUtility
	{
	public:
		static ITovelApplicationUtility* Create();

		virtual ~ITovelApplicationUtility() = default;
		virtual void draw() = 0;
	};
}
