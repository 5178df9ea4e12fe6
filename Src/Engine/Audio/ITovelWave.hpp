#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelWave
	{
	public:
		static ITovelWave* Create();

		virtual ~ITovelWave() = default;
		virtual bool init() = 0;
	};
}
