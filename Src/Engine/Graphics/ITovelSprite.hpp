#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelSprite
	{
	public:
		static ITovelSprite* Create();

		virtual ~ITovelSprite() = default;
		virtual bool init() = 0;
	};
}
