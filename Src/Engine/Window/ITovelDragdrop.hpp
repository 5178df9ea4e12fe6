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
		// The drop handle of the window message; the platform layer holds its files.
		virtual void onDropFiles(int64 drop) = 0;
	};
}
