#pragma once
#include "ITovelGraphics.hpp"

namespace tvl
{
	// Placeholder: its operations do nothing yet.
	class CD3D11 final : public ITovelGraphics
	{
	public:
		bool init(WindowHandle window, const WindowState& state, bool windowed) override;
		bool render() override;
		bool present() override;
		void clearTargets() override;
	};
}
