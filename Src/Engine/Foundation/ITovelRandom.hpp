#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelRandom
	{
	public:
		static ITovelRandom* Create();

		virtual ~ITovelRandom() = default;
	};
}
