#pragma once
#include "../Foundation/Geometry.hpp"
#include "../Foundation/String.hpp"

namespace tvl::ScreenCapture
{
	// Records the presented frames as H.264 at 60 frames per second; an empty path records into the
	// initial folder's "Screenshot" folder under the time (with "_2", "_3", ... where a file has that name).
	bool StartRecording(const Size& size);
	bool StartRecording(const String& path, const Size& size);
	void EndRecording();
	// The next presented frame goes to the path (by default as above, as PNG).
	void SaveScreenshot();
	void SaveScreenshot(const String& path);
}
