#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelScene
	{
	public:
		static ITovelScene* Create();

		virtual ~ITovelScene() = default;
		virtual bool init() = 0;
	};
}
