#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelEngineState
	{
	public:
		static ITovelEngineState* Create();

		virtual ~ITovelEngineState() = default;
	};
}
