#pragma once
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include "CameraSource.hpp"
#include "ITovelWebcam.hpp"
#include "PermissionDialog.hpp"
#include "../Image/Image.hpp"

namespace tvl
{
	class CWebcam final : public ITovelWebcam
	{
	public:
		CWebcam();
		~CWebcam() override;

		bool probe() override;
		void update() override;
		Optional<bool> permission() const override;
		void showPermissionGUI() override;
		bool start(int32 index) override;
		bool openDevice() override;
		bool isActive() const override { return m_running; }
		void stop() override;
		bool captureFrame(bool adjusted) override;
		bool hasNewFrame() const override;
		bool getFrameTexture(DynamicTexture& texture) override;
		bool getFrameImage(Image& image) override;
		bool hasNewMatFrame() const override;
		bool getFrameMat(cv::Mat& frame) override;

		static constexpr int32 Width = 640;
		static constexpr int32 Height = 480;

		// Set while idle (tests feed their own camera and answer the dialog themselves).
		void setCameraSourceFactory(CameraSourceFactory factory);
		void setPermissionDialogFactory(PermissionDialogFactory factory) { m_dialogFactory = std::move(factory); }
		// How long the first frame of a run waits for the camera to adjust, in milliseconds.
		void setAdjustMilliseconds(uint32 ms) { m_adjustMs = ms; }

	private:
		void captureThread();
		bool allowed() const { return m_permission.load() == 1; }
		// Brings a frame to 640 x 480 BGR; false for one that cannot be used.
		bool normalize(cv::Mat& frame);

		std::unique_ptr<ICameraSource> m_capture;
		cv::Mat m_frame;
		// The capture thread's own frame, swapped into m_frame under the mutex.
		cv::Mat m_captured;
		Image m_image;
		std::unique_ptr<IPermissionDialog> m_permissionGUI;
		PermissionDialogFactory m_dialogFactory;
		std::thread m_thread;
		std::atomic<bool> m_threadEnded{ true };
		std::mutex m_frameMutex;
		int32 m_deviceIndex = 0;
		bool m_probed = false;
		bool m_probeFailed = false;
		bool m_running = false;
		uint32 m_adjustMs = 1000;
		bool m_noDialogLogged = false;

		std::atomic<int32> m_captureState{ 0 };
		std::atomic<int32> m_frameCount{ 0 };
		std::atomic<int32> m_matFrameCount{ 0 };
		// The user's answer: -1 none yet, 0 denied, 1 allowed. Atomic: the AR thread asks too.
		std::atomic<int32> m_permission{ -1 };
	};
}
