#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelMP3
	{
	public:
		static ITovelMP3* Create();

		virtual ~ITovelMP3() = default;
		virtual bool init() = 0;
	};
}
