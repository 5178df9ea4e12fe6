/*
 * Shows a message box across two threads: show stores the caption, text and style before posting
 * its request, then waits while showOnUIThread reads them and opens the box.
 */
#include "CMessageBox.hpp"
#include "../Core/ITovelNotifier.hpp"
#include <Platform/Dialog/MessageBox.hpp>

namespace tvl
{
	ITovelMessageBox* ITovelMessageBox::Create()
	{
		return new CMessageBox();
	}

	int32 CMessageBox::showOnUIThread()
	{
		return platform::ShowMessageBox(Unicode::ToUTF8(m_caption), Unicode::ToUTF8(m_text), m_style);
	}

	int32 CMessageBox::show(const String& caption, const String& text, uint32 style)
	{
		m_caption = caption;
		m_text = text;
		m_style = style;
		return RequestAndWait(NotifierRequest::MessageBox, NotifierPollInterval::Dialog);
	}
}
