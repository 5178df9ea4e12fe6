#pragma once
#include "ITovelModel.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CModel final : public ITovelModel
	{
	public:
		bool init() override;
	};
}
