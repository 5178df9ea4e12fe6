#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelTexture
	{
	public:
		static ITovelTexture* Create();

		virtual ~ITovelTexture() = default;
		virtual bool init() = 0;
	};
}
