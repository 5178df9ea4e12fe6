#pragma once
#include <array>
#include <string>
#include <vector>
#include <opencv2/core.hpp>
#include <opencv2/aruco.hpp>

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

		// The marker's pose as an OpenGL model-view matrix (column after column): the camera's
		// y and z axes flipped to OpenGL's. Only with a pose.
		std::array<double, 16> modelViewMatrix() const;
	};

	// Square fiducial markers of the original ArUco dictionary.
	class MarkerDetector
	{
	public:
		MarkerDetector();

		// Corner refinement by fitting lines to the outline.
		void setLineRefinement();
		// Bounds of a marker's side as fractions of the picture's larger side.
		void setMinMaxSize(float minSize, float maxSize);

		// Markers sorted by id, one per id (the larger one wins). Poses are computed when the
		// calibration is valid and the size positive; with yPerpendicular the pose's y axis
		// leaves the marker plane instead of its z axis.
		std::vector<DetectedMarker> detect(const cv::Mat& frame, const CameraParameters& parameters, float markerSize, bool yPerpendicular) const;

	private:
		cv::Ptr<cv::aruco::Dictionary> m_dictionary;
		cv::Ptr<cv::aruco::DetectorParameters> m_parameters;
	};
}
