#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelWebcam
	{
	public:
		static ITovelWebcam* Create();

		virtual ~ITovelWebcam() = default;
		virtual void update() = 0;
	};
}
