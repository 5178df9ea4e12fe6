#pragma once
#include <atomic>
#include <mutex>
#include <thread>
#include "ITovelAR.hpp"
#include "MarkerDetector.hpp"

namespace tvl
{
	class CAR final : public ITovelAR
	{
	public:
		~CAR() override;
		bool start() override;
		bool isActive() const override { return m_running; }
		void stop() override;
		bool detectStep() override;
		bool hasNewMarkers() const override { return m_markerCount.load() != 0; }
		bool getMarkers(std::vector<ARMarker>& markers, bool mirror) override;
		void setMarkerSizeRange(double minSize, double maxSize) override;
		void loadCalibration(const String& path, double markerSize) override;

		// The size range as stored (for tests).
		std::pair<double, double> markerSizeRange() const;

		// The record of a detected marker; mirrored about the vertical line x = width / 2.
		static ARMarker ToRecord(const DetectedMarker& marker, bool mirror, double width);

	private:
		void markerThread();

		std::thread m_thread;
		std::atomic<bool> m_threadEnded{ true };
		// Guards the detector, its calibration, the marker list and the frame width it was found in.
		mutable std::mutex m_markerMutex;
		cv::Mat m_frame;
		MarkerDetector m_detector;
		CameraParameters m_cameraParameters;
		std::vector<DetectedMarker> m_markers;
		int m_markersWidth = 0;
		double m_minMarkerSize = 0.02;
		double m_maxMarkerSize = 0.5;
		bool m_configured = false;
		bool m_running = false;
		double m_markerSize = 1.0;

		std::atomic<int32> m_arState{ 0 };
		std::atomic<int32> m_markerCount{ 0 };
	};
}
