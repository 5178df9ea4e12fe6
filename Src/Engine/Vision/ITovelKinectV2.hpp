#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelKinectV2
	{
	public:
		static ITovelKinectV2* Create();

		virtual ~ITovelKinectV2() = default;
		virtual bool init() = 0;
		virtual void update() = 0;
	};
}
