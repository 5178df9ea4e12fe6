#pragma once
#include "ITovelRecorder.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CRecorder final : public ITovelRecorder
	{
	public:
	};
}
