#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelCommandLine
	{
	public:
		static ITovelCommandLine* Create();

		virtual ~ITovelCommandLine() = default;
	};
}
