#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelCompression
	{
	public:
		static ITovelCompression* Create();

		virtual ~ITovelCompression() = default;
		virtual bool init() = 0;
	};
}
