#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>
#include <opencv2/core.hpp>

namespace tvl
{
	// A camera calibration as the vision library stores it in XML: "camera_matrix" (3 x 3),
	// "distortion_coefficients", "image_width" and "image_height".
	struct CameraParameters
	{
		cv::Mat cameraMatrix;
		cv::Mat distortion;
		cv::Size size{ -1, -1 };

		bool isValid() const;
		// What the file holds, even when that is not valid; false when the file cannot be parsed.
		bool read(const std::string& path);
		// The same camera at another picture size.
		CameraParameters resized(const cv::Size& to) const;
	};

	struct DetectedMarker
	{
		// Clockwise from the marker's own top-left corner, in frame pixels.
		std::array<cv::Point2d, 4> corners;
		cv::Point2d center;
		double perimeter = 0.0;
		int id = 0;
		bool hasPose = false;
		cv::Vec3d rvec, tvec;
		// With a pose: the pose as an OpenGL model-view matrix (column after column), the camera's y and z axes
		// flipped to OpenGL's.
		std::array<double, 16> modelView{};
	};

	class IMarkerDetector;

	// Square fiducial markers of the original ArUco dictionary, found by the vision module's detector.
	class MarkerDetector
	{
	public:
		MarkerDetector();
		~MarkerDetector();

		// Makes the module's detector the first time; false while the module cannot be loaded.
		bool load();

		// Corner refinement by fitting lines to the outline.
		void setLineRefinement();
		// Bounds of a marker's side as fractions of the picture's larger side.
		void setMinMaxSize(float minSize, float maxSize);

		// Markers sorted by id, one per id (the larger one wins); none before a load succeeded. Poses are
		// computed when the calibration is valid and the size positive; with yPerpendicular the pose's y axis
		// leaves the marker plane instead of its z axis.
		std::vector<DetectedMarker> detect(const cv::Mat& frame, const CameraParameters& parameters, float markerSize, bool yPerpendicular) const;

	private:
		std::unique_ptr<IMarkerDetector> m_detector;
		// What was asked before the detector existed, handed to it when it is made.
		bool m_lineRefinement = false;
		bool m_sized = false;
		float m_minSize = 0.0f, m_maxSize = 0.0f;
	};
}
