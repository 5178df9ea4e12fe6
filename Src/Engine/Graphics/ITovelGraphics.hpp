#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Window/WindowState.hpp"

namespace tvl
{
	class ITovelGraphics
	{
	public:
		static ITovelGraphics* Create();

		virtual ~ITovelGraphics() = default;
		virtual bool init(WindowHandle window, const WindowState& state, bool windowed) = 0;
		virtual bool render() = 0;
		virtual bool present() = 0;
		virtual void clearTargets() = 0;
	};
}
