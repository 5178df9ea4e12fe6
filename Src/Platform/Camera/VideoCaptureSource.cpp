#include <new>
#include <opencv2/videoio.hpp>
#include "../../Engine/Vision/CameraSource.hpp"

namespace tvl
{
	namespace
	{
		// V4L2 only: the library's automatic choice also tries GStreamer, which is slow to give
		// up when there is no camera and prints its own warnings.
		class VideoCaptureSource final : public ICameraSource
		{
		public:
			bool open(int32 index) override
			{
				try
				{
					return m_capture.open(index, cv::CAP_V4L2) && m_capture.isOpened();
				}
				catch (const cv::Exception&)
				{
					return false;
				}
			}

			bool isOpened() const override { return m_capture.isOpened(); }

			bool set(int32 property, double value) override
			{
				try
				{
					return m_capture.set(property, value);
				}
				catch (const cv::Exception&)
				{
					return false;
				}
			}

			bool read(cv::Mat& frame) override
			{
				try
				{
					return m_capture.read(frame) && !frame.empty();
				}
				catch (const cv::Exception&)
				{
					return false;
				}
			}

			void release() override { m_capture.release(); }

		private:
			cv::VideoCapture m_capture;
		};
	}

}

// The camera module's one entry point (SystemCameraSource.cpp loads it when a camera is first opened).
extern "C" __attribute__((visibility("default"))) tvl::ICameraSource* TovelCreateVideoCaptureSource()
{
	return new (std::nothrow) tvl::VideoCaptureSource();
}
