#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelShader
	{
	public:
		static ITovelShader* Create();

		virtual ~ITovelShader() = default;
		virtual bool init() = 0;
	};
}
