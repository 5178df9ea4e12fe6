#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelInput
	{
	public:
		static ITovelInput* Create();

		virtual ~ITovelInput() = default;
		virtual bool init(WindowHandle window) = 0;
		virtual void update() = 0;
	};
}
