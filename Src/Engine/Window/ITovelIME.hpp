/*
 * Interface that takes a window handle and is told when text composition starts.
 */
#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelIME
	{
	public:
		static ITovelIME* Create();

		virtual ~ITovelIME() = default;
		virtual void setWindow(WindowHandle window) = 0;
		virtual void onStartComposition() = 0;
	};
}
