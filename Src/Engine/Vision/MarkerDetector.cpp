/*
 * Passes marker detection on to a detector made by the separately loaded vision module. Settings
 * made before that detector exists are stored, and load replays them once it has made one. Until
 * load succeeds, detect answers with an empty list.
 */
#include "MarkerDetector.hpp"
#include "VisionModule.hpp"

namespace tvl
{
	// Defined here because the header only forward-declares IMarkerDetector, and the unique_ptr
	// needs the complete type to delete it.
	MarkerDetector::MarkerDetector() = default;
	MarkerDetector::~MarkerDetector() = default;

	bool MarkerDetector::load()
	{
		if (m_detector)
			return true;
		const VisionModule* module = LoadVisionModule();
		if (!module)
			return false;
		m_detector.reset(module->createMarkerDetector());
		if (!m_detector)
			return false;
		if (m_lineRefinement)
			m_detector->setLineRefinement();
		// Without this flag an unset range would reach the detector as 0 to 0.
		if (m_sized)
			m_detector->setMinMaxSize(m_minSize, m_maxSize);
		return true;
	}

	void MarkerDetector::setLineRefinement()
	{
		m_lineRefinement = true;
		if (m_detector)
			m_detector->setLineRefinement();
	}

	void MarkerDetector::setMinMaxSize(float minSize, float maxSize)
	{
		m_sized = true;
		m_minSize = minSize;
		m_maxSize = maxSize;
		if (m_detector)
			m_detector->setMinMaxSize(minSize, maxSize);
	}

	std::vector<DetectedMarker> MarkerDetector::detect(const cv::Mat& frame, const CameraParameters& parameters, float markerSize, bool yPerpendicular) const
	{
		return m_detector ? m_detector->detect(frame, parameters, markerSize, yPerpendicular) : std::vector<DetectedMarker>{};
	}
}
