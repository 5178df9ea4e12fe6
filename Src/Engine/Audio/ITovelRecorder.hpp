#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelRecorder
	{
	public:
		static ITovelRecorder* Create();

		virtual ~ITovelRecorder() = default;
	};
}
