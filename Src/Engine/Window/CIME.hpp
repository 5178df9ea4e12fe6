/*
 * Declares the input-method component, whose only state is the window handle.
 */
#pragma once
#include "ITovelIME.hpp"

namespace tvl
{
	class CIME final : public ITovelIME
	{
	public:
		void setWindow(WindowHandle window) override;
		void onStartComposition() override;

	private:
		WindowHandle m_window = nullptr;
	};
}
