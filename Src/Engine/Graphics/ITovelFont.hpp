#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelFont
	{
	public:
		static ITovelFont* Create();

		virtual ~ITovelFont() = default;
		virtual bool init(WindowHandle window) = 0;
	};
}
