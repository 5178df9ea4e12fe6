#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelInputLayout
	{
	public:
		static ITovelInputLayout* Create();

		virtual ~ITovelInputLayout() = default;
		virtual bool init() = 0;
	};
}
