#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelGUI
	{
	public:
		static ITovelGUI* Create();

		virtual ~ITovelGUI() = default;
		virtual bool init() = 0;
		virtual void update() = 0;
		virtual void draw() = 0;
	};
}
