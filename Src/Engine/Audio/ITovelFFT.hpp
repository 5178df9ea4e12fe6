#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelFFT
	{
	public:
		static ITovelFFT* Create();

		virtual ~ITovelFFT() = default;
		virtual bool init() = 0;
	};
}
