#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelGDIPlus
	{
	public:
		static ITovelGDIPlus* Create();

		virtual ~ITovelGDIPlus() = default;
		virtual bool init() = 0;
	};
}
