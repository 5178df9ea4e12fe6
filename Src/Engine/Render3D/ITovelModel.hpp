#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelModel
	{
	public:
		static ITovelModel* Create();

		virtual ~ITovelModel() = default;
		virtual bool init() = 0;
	};
}
