#pragma once
#include "ITovelKinectV1.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CKinectV1 final : public ITovelKinectV1
	{
	public:
		bool init() override;
		void update() override;
	};
}
