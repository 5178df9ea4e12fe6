#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelCursor
	{
	public:
		static ITovelCursor* Create();

		virtual ~ITovelCursor() = default;
		virtual bool init(WindowHandle window) = 0;
		virtual void draw() = 0;
		virtual void apply() = 0;
	};
}
