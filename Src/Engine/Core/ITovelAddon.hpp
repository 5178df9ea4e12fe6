#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelAddon
	{
	public:
		static ITovelAddon* Create();

		virtual ~ITovelAddon() = default;
		virtual bool update() = 0;
	};
}
