#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelConfig
	{
	public:
		static ITovelConfig* Create();

		virtual ~ITovelConfig() = default;
		virtual bool init() = 0;
	};
}
