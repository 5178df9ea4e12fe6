#pragma once
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class ITovelProfiler
	{
	public:
		static ITovelProfiler* Create();

		virtual ~ITovelProfiler() = default;
		virtual bool init() = 0;
		virtual void endFrame() = 0;
		virtual void countFrame() = 0;
		virtual bool checkAssetChurn() = 0;
	};
}
