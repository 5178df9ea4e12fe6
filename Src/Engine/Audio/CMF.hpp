#pragma once
#include "ITovelMF.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CMF final : public ITovelMF
	{
	public:
		bool init() override;
	};
}
