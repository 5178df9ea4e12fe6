#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelDialog
	{
	public:
		static ITovelDialog* Create();

		virtual ~ITovelDialog() = default;
		virtual void setWindow(WindowHandle window) = 0;
	};
}
