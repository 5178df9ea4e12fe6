#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelPrimitive
	{
	public:
		static ITovelPrimitive* Create();

		virtual ~ITovelPrimitive() = default;
		virtual bool init() = 0;
	};
}
