#pragma once
#include "ITovelInternet.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CInternet final : public ITovelInternet
	{
	public:
	};
}
