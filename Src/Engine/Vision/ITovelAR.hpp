#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelAR
	{
	public:
		static ITovelAR* Create();

		virtual ~ITovelAR() = default;
	};
}
