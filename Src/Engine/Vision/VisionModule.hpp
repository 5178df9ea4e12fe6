#pragma once
#include <memory>
#include <string>
#include <vector>
#include <opencv2/core.hpp>
#include "MarkerDetector.hpp"

namespace tvl
{
	// Object detection, markers and poses need the vision library's objdetect, calib3d and aruco libraries, which
	// bring dnn, protobuf, features2d and flann: tens of milliseconds and megabytes at every start-up. They
	// live in the engine's vision module (engine/dll/vision), loaded with the first cascade or marker detector.

	class ICascadeClassifier
	{
	public:
		virtual ~ICascadeClassifier() = default;
		// False, leaving the classifier empty, when the file is not a cascade the library can read.
		virtual bool load(const std::string& path) = 0;
		// The library's multi-scale detection on an 8-bit three-channel picture (scale step 1.1, scaled picture);
		// false with the library's text in `error` when it fails.
		virtual bool detect(const cv::Mat& picture, int minNeighbors, cv::Size minSize, cv::Size maxSize, std::vector<cv::Rect>& found, std::string& error) = 0;
	};

	class IMarkerDetector
	{
	public:
		virtual ~IMarkerDetector() = default;
		virtual void setLineRefinement() = 0;
		virtual void setMinMaxSize(float minSize, float maxSize) = 0;
		virtual std::vector<DetectedMarker> detect(const cv::Mat& frame, const CameraParameters& parameters, float markerSize, bool yPerpendicular) const = 0;
	};

	// What the module hands out; its one entry point returns it.
	struct VisionModule
	{
		ICascadeClassifier* (*createCascadeClassifier)();
		IMarkerDetector* (*createMarkerDetector)();
	};

	// Loads the module once and keeps it; null while it cannot be loaded (a later call tries again).
	const VisionModule* LoadVisionModule();
}
