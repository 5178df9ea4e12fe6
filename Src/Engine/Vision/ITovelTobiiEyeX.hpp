#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelTobiiEyeX
	{
	public:
		static ITovelTobiiEyeX* Create();

		virtual ~ITovelTobiiEyeX() = default;
		virtual bool init() = 0;
		virtual void update() = 0;
	};
}
