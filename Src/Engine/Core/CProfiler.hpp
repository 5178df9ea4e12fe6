#pragma once
#include "ITovelProfiler.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CProfiler final : public ITovelProfiler
	{
	public:
		bool init() override;
		void endFrame() override;
		void countFrame() override;
		bool checkAssetChurn() override;
	};
}
