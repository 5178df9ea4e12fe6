#pragma once
#include "../Foundation/String.hpp"

namespace tvl
{
	// The engine folder and its version stamp; logs and shows the failure.
	bool CheckEngineFolder();

	// Only that the engine folder exists, for the time before the logger can start: shows the failure.
	bool CheckEngineFolderExists();

	// A boolean setting, or the fallback when it is missing or not a boolean.
	bool ConfigBoolOr(const String& key, bool fallback);

	// The local date and time as "yyyy/M/d HH:mm:ss".
	String CurrentDateTimeText();

	// A start-up failure box: no owner window, OK only.
	void ShowStartupError(const String& text, const String& caption);

	// A box with no owner window and an OK button, shown on the window thread from any thread.
	void ShowEngineMessageBox(const String& text, const String& caption);
}
