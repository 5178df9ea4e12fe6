#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelClipboard
	{
	public:
		static ITovelClipboard* Create();

		virtual ~ITovelClipboard() = default;
		virtual void setWindow(WindowHandle window) = 0;
	};
}
