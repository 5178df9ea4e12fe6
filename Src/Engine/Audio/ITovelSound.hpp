#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelSound
	{
	public:
		static ITovelSound* Create();

		virtual ~ITovelSound() = default;
		virtual bool init() = 0;
	};
}
