#pragma once
#include <string>

namespace tvl::platform
{
	enum class MessageBoxButtons
	{
		OK,
		OKCancel,
		YesNo,
		YesNoCancel,
	};

	// Button identifiers as the engine knows them.
	inline constexpr int IDOK = 1;
	inline constexpr int IDCANCEL = 2;
	inline constexpr int IDYES = 6;
	inline constexpr int IDNO = 7;

	// True when boxes must not be shown: no display, or TOVEL_MESSAGEBOX=stderr.
	bool MessageBoxesGoToStderr();

	// Shows a modal box on the calling (window) thread and returns the pressed button. Where boxes
	// cannot or must not be shown, the caption and text go to stderr and the default button is the answer.
	int ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxButtons buttons, int defaultButton = IDOK);
}
