#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelPostEffect
	{
	public:
		static ITovelPostEffect* Create();

		virtual ~ITovelPostEffect() = default;
		virtual bool init() = 0;
		virtual bool isActive() const = 0;
		virtual void apply() = 0;
	};
}
