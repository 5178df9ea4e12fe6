#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelMidi
	{
	public:
		static ITovelMidi* Create();

		virtual ~ITovelMidi() = default;
	};
}
