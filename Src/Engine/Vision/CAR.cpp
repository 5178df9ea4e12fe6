/*
 * Finds AR markers in webcam frames on a background thread and converts them to ARMarker records
 * on request. The thread repeats detectStep(), which waits for a frame, runs the detector under
 * m_markerMutex and stores the markers with the frame width; getMarkers() copies both under the
 * same mutex and converts the copy. m_arState carries the stop request to the thread and
 * m_threadEnded carries the answer back. Size range and calibration share the mutex, so they can
 * change between two detections while the thread runs.
 */
#include "CAR.hpp"
#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include "ITovelWebcam.hpp"
#include "StorageText.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../../Platform/File/Path.hpp"
#include "../../Platform/Thread/ThreadGuard.hpp"

namespace tvl
{
	namespace
	{
		constexpr int32 Idle = 0;
		constexpr int32 Running = 1;
		constexpr int32 StopRequested = 2;

		void Sleep(uint32 ms)
		{
			std::this_thread::sleep_for(std::chrono::milliseconds(ms));
		}

		// The rotation of a matrix for row vectors (v' = v M): the branch on the diagonal keeps
		// the square root away from zero.
		Quaternion QuaternionFromRows(const float m[3][3])
		{
			// Each branch picks a component whose fourfold square, four, is at least 1 for finite
			// input, so the division is well conditioned. four * inv is then half the root of
			// four, the component itself. The identity takes the last branch: four = 2 + 2 = 4,
			// inv = 0.25, w = 1.
			float x, y, z, w;
			if (m[2][2] <= 0.0f)
			{
				const float dif10 = m[1][1] - m[0][0];
				const float omr22 = 1.0f - m[2][2];
				if (dif10 <= 0.0f)
				{
					const float four = omr22 - dif10;
					const float inv = 0.5f / std::sqrt(four);
					x = four * inv;
					y = (m[0][1] + m[1][0]) * inv;
					z = (m[0][2] + m[2][0]) * inv;
					w = (m[1][2] - m[2][1]) * inv;
				}
				else
				{
					const float four = omr22 + dif10;
					const float inv = 0.5f / std::sqrt(four);
					x = (m[0][1] + m[1][0]) * inv;
					y = four * inv;
					z = (m[1][2] + m[2][1]) * inv;
					w = (m[2][0] - m[0][2]) * inv;
				}
			}
			else
			{
				const float sum10 = m[1][1] + m[0][0];
				const float opr22 = 1.0f + m[2][2];
				if (sum10 <= 0.0f)
				{
					const float four = opr22 - sum10;
					const float inv = 0.5f / std::sqrt(four);
					x = (m[0][2] + m[2][0]) * inv;
					y = (m[1][2] + m[2][1]) * inv;
					z = four * inv;
					w = (m[0][1] - m[1][0]) * inv;
				}
				else
				{
					const float four = opr22 + sum10;
					const float inv = 0.5f / std::sqrt(four);
					x = (m[1][2] - m[2][1]) * inv;
					y = (m[2][0] - m[0][2]) * inv;
					z = (m[0][1] - m[1][0]) * inv;
					w = four * inv;
				}
			}
			const float length = std::sqrt(x * x + y * y + z * z + w * w);
			// The negated comparison also catches NaN, which would pass a plain length <= 0 test.
			if (!(length > 0.0f) || !std::isfinite(length))
				return Quaternion{};
			return Quaternion{ x / length, y / length, z / length, w / length };
		}
	}

	ITovelAR* ITovelAR::Create()
	{
		return new CAR();
	}

	CAR::~CAR()
	{
		// A std::thread that is still joinable when destroyed terminates the program, so the
		// thread is joined first.
		stop();
	}

	bool CAR::start()
	{
		if (m_running)
			return true;
		if (!m_configured)
		{
			std::lock_guard lock(m_markerMutex);
			if (!m_detector.load())
			{
				Log(LogLevel::Fail, u"ARMarker の検出モジュールを読み込めませんでした。");
				return false;
			}
			// Set only after a successful load, so a failed load is tried again at the next
			// start().
			m_configured = true;
			m_detector.setLineRefinement();
			m_detector.setMinMaxSize(float(m_minMarkerSize), float(m_maxMarkerSize));
		}
		m_arState.exchange(Running);
		// Cleared before the thread exists. Done afterwards, it could overwrite the true of a
		// thread that had already finished, and stop() would wait forever.
		m_threadEnded.store(false);
		try
		{
			m_thread = std::thread(&CAR::markerThread, this);
		}
		catch (const std::system_error&)
		{
			m_threadEnded.store(true);
			m_arState.exchange(Idle);
			Log(LogLevel::Fail, u"ARMarker スレッドの作成に失敗しました。");
			return false;
		}
		m_running = true;
		return true;
	}

	void CAR::markerThread()
	{
		platform::RunGuarded("AR スレッド", [this] {
			while (detectStep())
			{
			}
		});
		m_threadEnded.store(true);
	}

	void CAR::stop()
	{
		if (m_arState.load() != Running)
			return;
		Log(LogLevel::Info, u"ARMarker を停止します。");
		m_arState.exchange(StopRequested);
		m_markerCount.exchange(0);
		while (!m_threadEnded.load())
			Sleep(1);
		if (m_thread.joinable())
			m_thread.join();
		Log(LogLevel::Info, u"ARMarker スレッドを終了しました。");
		m_running = false;
		// Cleared a second time because a detection still under way at the first reset may have
		// added one since.
		m_markerCount.exchange(0);
		m_arState.exchange(Idle);
	}

	bool CAR::detectStep()
	{
		if (m_arState.load() == StopRequested)
			return false;
		ITovelWebcam* webcam = TovelEngine::GetWebcam();
		while (!webcam->hasNewMatFrame())
		{
			if (m_arState.load() == StopRequested)
				return false;
			Sleep(1);
		}
		webcam->getFrameMat(m_frame);
		{
			std::lock_guard lock(m_markerMutex);
			m_markers = m_detector.detect(m_frame, m_cameraParameters, float(m_markerSize), true);
			// The width is stored with the markers so that mirroring uses the frame they were
			// found in.
			m_markersWidth = m_frame.cols;
		}
		// Counts finished detections, not markers, so a frame without markers also reads as new.
		// It follows the store, so the list is in place when the count is seen.
		m_markerCount.fetch_add(1);
		return true;
	}

	ARMarker CAR::ToRecord(const DetectedMarker& marker, bool mirror, double width)
	{
		ARMarker r;
		for (std::size_t k = 0; k < 4; ++k)
		{
			const cv::Point2d& c = marker.corners[3 - k];
			r.corners[k] = Vec2{ mirror ? width - c.x : c.x, c.y };
		}
		r.center = Vec2{ mirror ? width - marker.center.x : marker.center.x, marker.center.y };
		r.perimeter = r.perimeter2 = marker.perimeter;
		r.id = marker.id;
		const Vec2& c2 = r.corners[2];
		const Vec2& c3 = r.corners[3];
		// Mirroring reverses x, so the edge is taken in the opposite direction to compensate. With
		// width 640, c3 = (100, 50) and c2 = (200, 50) become (540, 50) and (440, 50); both ways
		// the angle is 0.
		r.angle = mirror ? std::atan2(c3.y - c2.y, c3.x - c2.x) : std::atan2(c2.y - c3.y, c2.x - c3.x);
		if (!marker.hasPose)
			return r;

		r.translation = Vec3{ -marker.tvec[0], -marker.tvec[1], marker.tvec[2] };
		// The model-view matrix read as rows, translation dropped. Negating all three axes as
		// well would leave a reflection, which has no rotation: its conversion flips between
		// unrelated answers on noise. The rotation that remains once that inversion is factored
		// out is the matrix itself.
		const std::array<double, 16>& mv = marker.modelView;
		float m[3][3];
		for (int i = 0; i < 3; ++i)
			for (int j = 0; j < 3; ++j)
				m[i][j] = float(mv[std::size_t(i * 4 + j)]);
		r.rotation = QuaternionFromRows(m);
		return r;
	}

	bool CAR::getMarkers(std::vector<ARMarker>& markers, bool mirror)
	{
		if (!m_running)
			return false;
		// The conversion works on a copy, so the detection thread is held up only for the copying.
		std::vector<DetectedMarker> copy;
		int width = 0;
		{
			std::lock_guard lock(m_markerMutex);
			copy = m_markers;
			width = m_markersWidth;
		}
		m_markerCount.exchange(0);
		markers.resize(copy.size());
		for (std::size_t i = 0; i < copy.size(); ++i)
			markers[i] = ToRecord(copy[i], mirror, double(width));
		return true;
	}

	void CAR::setMarkerSizeRange(double minSize, double maxSize)
	{
		const double lo = std::clamp(minSize, 0.001, 1.0);
		const double hi = std::clamp(maxSize, 0.001, 1.0);
		// A reversed pair is ignored and the old range stays: (0.5, 0.1) changes nothing, while
		// (0, 5) is stored as 0.001 to 1.
		if (lo > hi)
			return;
		std::lock_guard lock(m_markerMutex);
		m_minMarkerSize = lo;
		m_maxMarkerSize = hi;
		m_detector.setMinMaxSize(float(lo), float(hi));
	}

	std::pair<double, double> CAR::markerSizeRange() const
	{
		std::lock_guard lock(m_markerMutex);
		return { m_minMarkerSize, m_maxMarkerSize };
	}

	void CAR::loadCalibration(const String& path, double markerSize)
	{
		std::lock_guard lock(m_markerMutex);
		m_markerSize = markerSize;
		if (path.empty())
		{
			m_cameraParameters = CameraParameters();
			return;
		}
		const std::string file = platform::ResolvePath(path.narrow());
		// For a missing file the previous calibration stays in use, but with the new marker size
		// set above.
		if (!platform::IsFile(file))
			return;
		// A calibration is a few small matrices, some KB of text; 1 MiB leaves room for comments
		// and any layout while keeping the parse of a hostile file small.
		constexpr std::size_t CalibrationLimit = 1 << 20;
		// Starts as a default calibration, so a file that is refused or fails to parse replaces
		// the previous calibration with an invalid one and is logged.
		CameraParameters read;
		if (IsPlainStorageText(file, CalibrationLimit))
			read.read(file);
		m_cameraParameters = read;
		if (!m_cameraParameters.isValid())
			Log(LogLevel::Fail, u"カリブレーション定義ファイルのロードに失敗しました。");
	}
}
