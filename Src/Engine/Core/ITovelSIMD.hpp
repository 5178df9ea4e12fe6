#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelSIMD
	{
	public:
		static ITovelSIMD* Create();

		virtual ~ITovelSIMD() = default;
		virtual bool init() = 0;
	};
}
