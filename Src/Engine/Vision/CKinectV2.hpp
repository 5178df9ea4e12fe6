#pragma once
#include "ITovelKinectV2.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CKinectV2 final : public ITovelKinectV2
	{
	public:
		bool init() override;
		void update() override;
	};
}
