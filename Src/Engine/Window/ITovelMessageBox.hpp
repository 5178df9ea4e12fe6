#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelMessageBox
	{
	public:
		static ITovelMessageBox* Create();

		virtual ~ITovelMessageBox() = default;
	};
}
