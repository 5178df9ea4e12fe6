#pragma once
#include "ITovelDragdrop.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CDragdrop final : public ITovelDragdrop
	{
	public:
		void setWindow(WindowHandle window) override;
		void onDropFiles(int64 drop) override;
	};
}
