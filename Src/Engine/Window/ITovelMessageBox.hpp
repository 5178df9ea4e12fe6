#pragma once
#include "../Core/EngineFwd.hpp"
#include "../Foundation/String.hpp"

namespace tvl
{
	class ITovelMessageBox
	{
	public:
		static ITovelMessageBox* Create();

		virtual ~ITovelMessageBox() = default;
		// The serving half (window thread): shows the stored box and answers with the pressed button.
		virtual int32 showOnUIThread() = 0;
		// The requesting half (main thread): the style word's button set, icon and default button as
		// on the original desktop (MB_YESNO 4, MB_ICONERROR 0x10, MB_DEFBUTTON2 0x100...); returns the
		// pressed button's id (IDOK 1, IDCANCEL 2, IDYES 6, IDNO 7...).
		virtual int32 show(const String& caption, const String& text, uint32 style) = 0;
	};
}
