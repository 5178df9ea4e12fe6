#pragma once
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"

namespace tvl::graphics
{
	// What the graphics components need from configuration, profiler, input and random numbers, in one place.
	// Each read gives its default while the engine object or the component is missing.
	String ConfigText(const String& key);
	Optional<uint32> ConfigUInt32(const String& key);
	bool ConfigBool(const String& key, bool fallback);

	void ReportAssetCreated();
	void ReportAssetReleased();
	void ReportFullScreenPasses(uint32 count);
	void ReportDrawCallsDeferred(uint32 count);
	void ReportDrawCallsForward(uint32 count);

	// The input snapshot of the previous frame.
	bool PrintScreenClicked();
	bool ControlPressed();

	int32 RandomInt(int32 min, int32 max);

	// Shown from the initialising thread; goes to stderr where boxes must not block.
	void ShowMessage(const String& text, const String& caption);
}
