#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelDragdrop
	{
	public:
		static ITovelDragdrop* Create();

		virtual ~ITovelDragdrop() = default;
		virtual void setWindow(WindowHandle window) = 0;
	};
}
