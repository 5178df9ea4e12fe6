#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelFullScreenTriangle
	{
	public:
		static ITovelFullScreenTriangle* Create();

		virtual ~ITovelFullScreenTriangle() = default;
		virtual bool init() = 0;
	};
}
