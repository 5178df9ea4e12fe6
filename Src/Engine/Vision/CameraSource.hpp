#pragma once
#include <functional>
#include <memory>
#include <opencv2/core.hpp>
#include "../Foundation/Types.hpp"

namespace tvl
{
	// The camera behind the webcam component. The component opens it on the window thread to
	// probe, then again on its capture thread; the two never overlap.
	class ICameraSource
	{
	public:
		virtual ~ICameraSource() = default;
		virtual bool open(int32 index) = 0;
		virtual bool isOpened() const = 0;
		// A capture property by the vision library's number (3 frame width, 4 frame height).
		virtual bool set(int32 property, double value) = 0;
		// Blocks until the next frame; false (and the frame left as the source likes) when none came.
		virtual bool read(cv::Mat& frame) = 0;
		virtual void release() = 0;
	};

	using CameraSourceFactory = std::function<std::unique_ptr<ICameraSource>()>;

	// The system's cameras through the vision library.
	std::unique_ptr<ICameraSource> CreateSystemCameraSource();
}
