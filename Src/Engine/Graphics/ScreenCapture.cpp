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
		return TovelEngine::GetGraphics()->beginVideoRecording(path.empty() ? D3D11SwapChain::DefaultCapturePath(u".mp4") : path, size);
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
		TovelEngine::GetGraphics()->requestScreenshot(path.empty() ? D3D11SwapChain::DefaultCapturePath(u".png") : path);
	}
}
