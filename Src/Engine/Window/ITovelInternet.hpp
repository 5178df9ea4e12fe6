#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelInternet
	{
	public:
		static ITovelInternet* Create();

		virtual ~ITovelInternet() = default;
	};
}
