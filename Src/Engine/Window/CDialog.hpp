#pragma once
#include "ITovelDialog.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CDialog final : public ITovelDialog
	{
	public:
		void setWindow(WindowHandle window) override;
	};
}
