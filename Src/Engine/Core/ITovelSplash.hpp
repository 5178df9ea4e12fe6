/*
 * Lets callers set up, present and close a splash through an abstract type.
 */
#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelSplash
	{
	public:
		static ITovelSplash* Create();

		virtual ~ITovelSplash() = default;
		virtual bool init() = 0;
		virtual void present(uint32 sleepMs, uint8 alpha) = 0;
		virtual void close(bool immediate) = 0;
	};
}
