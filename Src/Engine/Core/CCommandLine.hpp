#pragma once
#include "ITovelCommandLine.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CCommandLine final : public ITovelCommandLine
	{
	public:
	};
}
