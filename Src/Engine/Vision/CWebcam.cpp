/*
 * Captures camera pictures on a thread of its own and hands them out as texture, image or matrix
 * once the user has allowed it. start() has the camera probed, launches the thread and raises the
 * permission question; update() collects the answer. The thread converts each frame into m_image
 * and m_frame under m_frameMutex, and the getters copy from there. Capture does not wait for the
 * answer: until it is yes, the getters simply refuse.
 */
#include "CWebcam.hpp"
#include <chrono>
#include <climits>
#include <system_error>
#include <opencv2/imgproc.hpp>
#include "../Core/ITovelNotifier.hpp"
#include "../Core/Log.hpp"
#include "../Graphics/Texture.hpp"
#include "GUIPermissionDialog.hpp"
#include "../../Platform/Thread/ThreadGuard.hpp"

namespace tvl
{
	namespace
	{
		constexpr int32 CapturePropertyFrameWidth = 3;
		constexpr int32 CapturePropertyFrameHeight = 4;

		// start() moves Idle to Running, and stop() moves Running to StopRequested and back to
		// Idle once the thread has been joined.
		constexpr int32 Idle = 0;
		constexpr int32 Running = 1;
		constexpr int32 StopRequested = 2;

		void Sleep(uint32 ms)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(ms));
		}
	}

	ITovelWebcam* ITovelWebcam::Create()
	{
		return new CWebcam();
	}

	CWebcam::CWebcam() : m_capture(CreateSystemCameraSource()), m_dialogFactory(&MakeGUIPermissionDialog) {}

	CWebcam::~CWebcam()
	{
		// The capture thread uses the camera, frames and image, so it has to end before they are
		// freed.
		stop();
		m_permission.store(-1);
		m_permissionGUI.reset();
		m_image.clear();
		m_frame.release();
		m_capture.reset();
	}

	void CWebcam::setCameraSourceFactory(CameraSourceFactory factory)
	{
		// A running capture thread is using m_capture, so the source cannot be replaced under it.
		if (m_running)
			return;
		m_capture = factory ? factory() : CreateSystemCameraSource();
		m_probed = m_probeFailed = false;
	}

	Optional<bool> CWebcam::permission() const
	{
		const int32 answer = m_permission.load();
		if (answer < 0)
			return none;
		return answer == 1;
	}

	bool CWebcam::probe()
	{
		// Opens the device only to learn whether it works and releases it again, so that the
		// capture thread can open it for itself.
		if (m_capture && m_capture->open(m_deviceIndex))
		{
			m_probed = true;
			Log(LogLevel::Info, u"カメラが初期化されました。");
			m_capture->release();
		}
		else
		{
			Log(LogLevel::Fail, u"カメラの初期化に失敗しました。");
		}
		return m_probed;
	}

	void CWebcam::update()
	{
		if (!m_permissionGUI)
			return;
		const Optional<bool> answer = m_permissionGUI->pushed();
		// An empty answer means no button yet; a refusal is an answer too and closes the dialog.
		if (!answer)
			return;
		m_permission.store(*answer ? 1 : 0);
		m_permissionGUI.reset();
	}

	void CWebcam::showPermissionGUI()
	{
		if (m_permissionGUI)
			return;
		// Asking again withdraws an earlier answer, so frames are withheld until the new one is
		// given.
		m_permission.store(-1);
		const PermissionQuestion question{
			u"カメラの使用",
			u"アプリケーションがカメラを\n使うことを許可しますか?",
			u"allow", u"はい",
			u"deny", u"いいえ",
			INT32_MAX,
		};
		if (m_dialogFactory)
			m_permissionGUI = m_dialogFactory(question);
		if (!m_permissionGUI)
		{
			// Without a dialog nobody can allow the camera: say so once.
			if (!m_noDialogLogged)
				Log(LogLevel::Warning, u"カメラの使用を確認するダイアログを表示できません。");
			m_noDialogLogged = true;
		}
	}

	bool CWebcam::start(int32 index)
	{
		if (m_running)
			return false;
		// Probe results belong to one device; another index starts afresh.
		if (index != m_deviceIndex)
		{
			m_probed = false;
			m_probeFailed = false;
			m_deviceIndex = index;
		}
		// A failed probe is remembered, so repeated starts with the same index return at once
		// instead of trying the camera again.
		if (m_probeFailed)
			return false;
		// Waits for the requested probe to be handled; its outcome arrives in m_probed, which is
		// why that is tested again below.
		if (!m_probed && RequestAndWait(NotifierRequest::WebcamInit, NotifierPollInterval::WebcamProbe) == 0)
		{
			m_probeFailed = true;
			return false;
		}
		if (!m_probed)
		{
			m_probeFailed = true;
			return false;
		}

		m_captureState.exchange(Running);
		// Cleared before the thread exists. Done afterwards, it could overwrite the end signal of
		// a thread that finished quickly, and stop() would wait forever.
		m_threadEnded.store(false);
		try
		{
			m_thread = std::thread(&CWebcam::captureThread, this);
		}
		catch (const std::system_error&)
		{
			m_threadEnded.store(true);
			m_captureState.exchange(Idle);
			Log(LogLevel::Fail, u"Webcam スレッドの作成に失敗しました。");
			return false;
		}
		m_running = true;

		// An answer from an earlier run still holds, so the question appears only when there is
		// none.
		if (m_permission.load() < 0 && !m_permissionGUI)
			showPermissionGUI();
		return true;
	}

	void CWebcam::captureThread()
	{
		platform::RunGuarded("Web カメラスレッド", [this] {
			if (openDevice())
			{
				bool adjusted = false;
				while (captureFrame(adjusted))
					adjusted = true;
				m_capture->release();
			}
		});
		// Set whether or not the device opened, because stop() polls it.
		m_threadEnded.store(true);
	}

	bool CWebcam::openDevice()
	{
		return m_capture && m_capture->open(m_deviceIndex) && m_capture->isOpened();
	}

	// Accepts 8-bit three-channel frames only and makes them 640 x 480 with no gaps between rows.
	bool CWebcam::normalize(cv::Mat& frame)
	{
		if (frame.empty() || frame.type() != CV_8UC3)
			return false;
		if (frame.cols != Width || frame.rows != Height)
		{
			// A camera that ignores the requested size still gives pictures; reading them as
			// 640 x 480 would run past their end.
			cv::Mat scaled;
			try
			{
				cv::resize(frame, scaled, cv::Size(Width, Height), 0.0, 0.0, cv::INTER_AREA);
			}
			catch (const cv::Exception&)
			{
				return false;
			}
			frame = scaled;
		}
		// captureFrame() walks all 307200 pixels with a single pointer, which padding after a row
		// would throw off.
		if (!frame.isContinuous())
			frame = frame.clone();
		return true;
	}

	bool CWebcam::captureFrame(bool adjusted)
	{
		if (m_captureState.load() == StopRequested)
			return false;
		if (!adjusted)
		{
			m_capture->set(CapturePropertyFrameWidth, double(Width));
			m_capture->set(CapturePropertyFrameHeight, double(Height));
			Log(LogLevel::Info, u"Webcam の映像を調整しています...");
			// This read and the one after the wait only let the camera settle; their pictures are
			// overwritten by the read below.
			m_capture->read(m_captured);
			{
				std::lock_guard lock(m_frameMutex);
				// Readers get a plain white picture until the first real frame arrives.
				m_image.assign(uint32(Width), uint32(Height), Color(255, 255, 255, 255));
			}
			// Waits while the camera adjusts, but a stop request need not wait for it.
			for (uint32 waited = 0; waited < m_adjustMs && m_captureState.load() != StopRequested; ++waited)
				Sleep(1);
			m_capture->read(m_captured);
			Log(LogLevel::Info, u"Webcam の映像の調整が完了しました。");
		}

		// A failed read or an unusable frame is no frame.
		if (!m_capture->read(m_captured) || !normalize(m_captured))
		{
			Sleep(1);
			// True keeps the loop going: a missing frame is not a reason to end the thread.
			return true;
		}
		{
			std::lock_guard lock(m_frameMutex);
			// Swapping avoids a pixel copy and gives the old buffer back to the capture thread for
			// its next read.
			cv::swap(m_frame, m_captured);
			m_image.resize(uint32(Width), uint32(Height));
			const uint8* bgr = m_frame.ptr<uint8>(0);
			Color* pixels = m_image.data();
			// The camera delivers blue, green, red, so bytes 0 and 2 change places. Alpha is not
			// written here.
			for (std::size_t i = 0; i < std::size_t(Width) * Height; ++i, bgr += 3)
			{
				pixels[i].r = bgr[2];
				pixels[i].g = bgr[1];
				pixels[i].b = bgr[0];
			}
		}
		// Two counters, so that taking the image does not make the same frame look old to a reader
		// of the matrix.
		m_frameCount.fetch_add(1);
		m_matFrameCount.fetch_add(1);
		return true;
	}

	void CWebcam::stop()
	{
		if (m_captureState.load() != Running)
			return;
		Log(LogLevel::Info, u"Webcam を停止します。");
		m_captureState.exchange(StopRequested);
		// The thread notices the request between frames, so this can last as long as a blocking
		// read.
		while (!m_threadEnded.load())
			Sleep(1);
		if (m_thread.joinable())
			m_thread.join();
		Log(LogLevel::Info, u"Webcam スレッドを終了しました。");
		m_running = false;
		m_frameCount.exchange(0);
		m_captureState.exchange(Idle);
	}

	bool CWebcam::hasNewFrame() const
	{
		return allowed() && m_frameCount.load() != 0;
	}

	bool CWebcam::getFrameTexture(DynamicTexture& texture)
	{
		if (!allowed())
			return false;
		// The texture is recreated only when its size differs, so a caller that keeps it avoids a
		// new allocation per frame.
		if (texture.width() != Width || texture.height() != Height)
			texture = DynamicTexture(Width, Height, TextureFormat::R8G8B8A8_Unorm);
		{
			std::lock_guard lock(m_frameMutex);
			texture.fill(m_image);
		}
		m_frameCount.exchange(0);
		return true;
	}

	bool CWebcam::getFrameImage(Image& image)
	{
		if (!allowed())
			return false;
		if (!m_running)
		{
			image.clear();
			return false;
		}
		{
			std::lock_guard lock(m_frameMutex);
			image = m_image;
		}
		m_frameCount.exchange(0);
		return true;
	}

	bool CWebcam::hasNewMatFrame() const
	{
		return allowed() && m_matFrameCount.load() != 0;
	}

	bool CWebcam::getFrameMat(cv::Mat& frame)
	{
		if (!allowed())
			return false;
		{
			std::lock_guard lock(m_frameMutex);
			// A deep copy is needed: the buffer of m_frame later returns to the capture thread and
			// is written again.
			m_frame.copyTo(frame);
		}
		m_matFrameCount.exchange(0);
		return true;
	}
}
