#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelObjectDetection
	{
	public:
		static ITovelObjectDetection* Create();

		virtual ~ITovelObjectDetection() = default;
	};
}
