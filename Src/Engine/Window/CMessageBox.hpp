/*
 * Holds one box's caption, text and style between the requesting show and the serving
 * showOnUIThread.
 */
#pragma once
#include "ITovelMessageBox.hpp"

namespace tvl
{
	class CMessageBox final : public ITovelMessageBox
	{
	public:
		int32 showOnUIThread() override;
		int32 show(const String& caption, const String& text, uint32 style) override;

	private:
		String m_caption;
		String m_text;
		uint32 m_style = 0; // MB_OK
	};
}
