#pragma once
#include <string>

namespace tvl::platform
{
	// The button sets of the style word's low four bits.
	enum class MessageBoxButtons
	{
		OK = 0,
		OKCancel = 1,
		AbortRetryIgnore = 2,
		YesNoCancel = 3,
		YesNo = 4,
		RetryCancel = 5,
		CancelTryContinue = 6,
	};

	// Button identifiers as the engine knows them.
	inline constexpr int IDOK = 1;
	inline constexpr int IDCANCEL = 2;
	inline constexpr int IDABORT = 3;
	inline constexpr int IDRETRY = 4;
	inline constexpr int IDIGNORE = 5;
	inline constexpr int IDYES = 6;
	inline constexpr int IDNO = 7;
	inline constexpr int IDTRYAGAIN = 10;
	inline constexpr int IDCONTINUE = 11;

	// Style-word bits besides the button set.
	inline constexpr unsigned MB_ICONERROR = 0x10;
	inline constexpr unsigned MB_ICONQUESTION = 0x20;
	inline constexpr unsigned MB_ICONWARNING = 0x30;
	inline constexpr unsigned MB_ICONINFORMATION = 0x40;
	inline constexpr unsigned MB_DEFBUTTON2 = 0x100;
	inline constexpr unsigned MB_DEFBUTTON3 = 0x200;

	// True when boxes must not be shown: no display, or TOVEL_MESSAGEBOX=stderr.
	bool MessageBoxesGoToStderr();

	// Shows a modal box on the calling (window) thread and returns the pressed button. Where boxes
	// cannot or must not be shown, the caption and text go to stderr and the default button is the answer.
	int ShowMessageBox(const std::string& caption, const std::string& text, MessageBoxButtons buttons, int defaultButton = IDOK);

	// The same from a style word: button set, icon and default button (an unknown set shows OK).
	int ShowMessageBox(const std::string& caption, const std::string& text, unsigned style);
}
