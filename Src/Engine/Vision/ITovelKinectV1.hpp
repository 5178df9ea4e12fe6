#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelKinectV1
	{
	public:
		static ITovelKinectV1* Create();

		virtual ~ITovelKinectV1() = default;
		virtual bool init() = 0;
		virtual void update() = 0;
	};
}
