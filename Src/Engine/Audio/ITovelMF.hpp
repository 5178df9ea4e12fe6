#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelMF
	{
	public:
		static ITovelMF* Create();

		virtual ~ITovelMF() = default;
		virtual bool init() = 0;
	};
}
