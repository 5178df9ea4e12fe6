#pragma once
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"

namespace tvl::graphics
{
	// What the graphics components need from configuration, profiler and input, in one place.
	String ConfigText(const String& key);
	Optional<uint32> ConfigUInt32(const String& key);
	bool ConfigBool(const String& key, bool fallback);

	void ReportAssetCreated();
	void ReportAssetReleased();
	void ReportFullScreenPasses(uint32 count);

	bool PrintScreenClicked();
	bool ControlPressed();

	// Shown from the initialising thread; goes to stderr where boxes must not block.
	void ShowMessage(const String& text, const String& caption);
}
