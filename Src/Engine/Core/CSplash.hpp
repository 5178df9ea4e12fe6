#pragma once
#include "ITovelSplash.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CSplash final : public ITovelSplash
	{
	public:
		bool init() override;
		void present(int32 sleepMs, uint8 alpha) override;
		void close(bool immediate) override;
	};
}
