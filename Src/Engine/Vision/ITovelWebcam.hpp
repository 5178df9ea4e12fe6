#pragma once
#include <opencv2/core.hpp>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Optional.hpp"

namespace tvl
{
	class DynamicTexture;
	class Image;

	class ITovelWebcam
	{
	public:
		static ITovelWebcam* Create();

		virtual ~ITovelWebcam() = default;
		// Window thread, for the mailbox: opens and closes the camera once.
		virtual bool probe() = 0;
		virtual void update() = 0;
		virtual Optional<bool> permission() const = 0;
		virtual void showPermissionGUI() = 0;
		virtual bool start(int32 index) = 0;
		// Capture thread.
		virtual bool openDevice() = 0;
		virtual bool isActive() const = 0;
		virtual void stop() = 0;
		// Capture thread: one frame; false ends the thread.
		virtual bool captureFrame(bool adjusted) = 0;
		virtual bool hasNewFrame() const = 0;
		virtual bool getFrameTexture(DynamicTexture& texture) = 0;
		virtual bool getFrameImage(Image& image) = 0;
		virtual bool hasNewMatFrame() const = 0;
		// A deep copy of the last frame, 8-bit BGR.
		virtual bool getFrameMat(cv::Mat& frame) = 0;
	};
}
