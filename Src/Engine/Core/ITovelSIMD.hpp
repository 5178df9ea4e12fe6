#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	// SSE levels 20, 30, 41, 42 and AVX levels 0, 10, 20, published as "SIMD.CurrentSSE" / "SIMD.CurrentAVX".
	class ITovelSIMD
	{
	public:
		static ITovelSIMD* Create();

		virtual ~ITovelSIMD() = default;
		virtual bool init() = 0;
		virtual int32 getSupportedSSE() const = 0;
		virtual int32 getCurrentSSE() const = 0;
	};
}
