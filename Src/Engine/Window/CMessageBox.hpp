#pragma once
#include "ITovelMessageBox.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CMessageBox final : public ITovelMessageBox
	{
	public:
	};
}
