/*
 * Passes recording and screenshot requests on to the engine's graphics object, claiming a file
 * name first where the caller gives none.
 */
#include "ScreenCapture.hpp"
#include "D3D11Core.hpp"
#include "ITovelGraphics.hpp"
#include "../Core/TovelEngine.hpp"

namespace tvl::ScreenCapture
{
	bool StartRecording(const Size& size)
	{
		return StartRecording(String(), size);
	}

	bool StartRecording(const String& path, const Size& size)
	{
		if (!path.empty())
			return TovelEngine::GetGraphics()->beginVideoRecording(path, size);
		const String claimed = D3D11SwapChain::ClaimCapturePath(u".mp4");
		if (TovelEngine::GetGraphics()->beginVideoRecording(claimed, size))
			return true;
		// A recording that did not start gives its claimed name back; a path from the caller was
		// never claimed, so it needs no release.
		D3D11SwapChain::ReleaseCapturePath(claimed);
		return false;
	}

	void EndRecording()
	{
		TovelEngine::GetGraphics()->endVideoRecording();
	}

	void SaveScreenshot()
	{
		SaveScreenshot(String());
	}

	void SaveScreenshot(const String& path)
	{
		TovelEngine::GetGraphics()->requestScreenshot(path.empty() ? D3D11SwapChain::ClaimCapturePath(u".png") : path);
	}
}
