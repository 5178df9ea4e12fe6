#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelQR
	{
	public:
		static ITovelQR* Create();

		virtual ~ITovelQR() = default;
		virtual bool init() = 0;
	};
}
