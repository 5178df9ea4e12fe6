#include "MarkerDetector.hpp"
#include <algorithm>
#include <cmath>
#include <opencv2/calib3d.hpp>

namespace tvl
{
	namespace
	{
		bool IsDistortionCount(int n)
		{
			return n == 4 || n == 5 || n == 8 || n == 12 || n == 14;
		}
	}

	bool CameraParameters::isValid() const
	{
		return cameraMatrix.rows == 3 && cameraMatrix.cols == 3 && cameraMatrix.type() == CV_64F
			&& distortion.type() == CV_64F && IsDistortionCount(int(distortion.total()))
			&& size.width > 0 && size.height > 0;
	}

	bool CameraParameters::read(const std::string& path)
	{
		*this = CameraParameters();
		try
		{
			cv::FileStorage fs(path, cv::FileStorage::READ);
			if (!fs.isOpened())
				return false;
			cv::Mat matrix, coefficients;
			fs["camera_matrix"] >> matrix;
			fs["distortion_coefficients"] >> coefficients;
			int width = -1, height = -1;
			if (fs["image_width"].isInt())
				fs["image_width"] >> width;
			if (fs["image_height"].isInt())
				fs["image_height"] >> height;
			if (!matrix.empty() && matrix.channels() == 1)
				matrix.convertTo(cameraMatrix, CV_64F);
			if (!coefficients.empty() && coefficients.channels() == 1)
				coefficients.reshape(1, 1).convertTo(distortion, CV_64F);
			size = cv::Size(width, height);
			return true;
		}
		catch (const cv::Exception&)
		{
			*this = CameraParameters();
			return false;
		}
	}

	CameraParameters CameraParameters::resized(const cv::Size& to) const
	{
		CameraParameters out = *this;
		out.cameraMatrix = cameraMatrix.clone();
		const double ax = double(to.width) / size.width, ay = double(to.height) / size.height;
		out.cameraMatrix.at<double>(0, 0) *= ax;
		out.cameraMatrix.at<double>(0, 2) *= ax;
		out.cameraMatrix.at<double>(1, 1) *= ay;
		out.cameraMatrix.at<double>(1, 2) *= ay;
		out.size = to;
		return out;
	}

	std::array<double, 16> DetectedMarker::modelViewMatrix() const
	{
		cv::Matx33d r;
		cv::Rodrigues(rvec, r);
		const double flip[3] = { 1.0, -1.0, -1.0 };
		std::array<double, 16> m{};
		for (int row = 0; row < 3; ++row)
		{
			for (int col = 0; col < 3; ++col)
				m[std::size_t(col * 4 + row)] = flip[row] * r(row, col);
			m[std::size_t(12 + row)] = flip[row] * tvec[row];
		}
		m[15] = 1.0;
		return m;
	}

	MarkerDetector::MarkerDetector()
		: m_dictionary(cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL)),
		  m_parameters(cv::aruco::DetectorParameters::create())
	{
	}

	void MarkerDetector::setLineRefinement()
	{
		m_parameters->cornerRefinementMethod = cv::aruco::CORNER_REFINE_CONTOUR;
	}

	void MarkerDetector::setMinMaxSize(float minSize, float maxSize)
	{
		// The library bounds the outline, four sides long.
		m_parameters->minMarkerPerimeterRate = 4.0 * minSize;
		m_parameters->maxMarkerPerimeterRate = 4.0 * maxSize;
	}

	std::vector<DetectedMarker> MarkerDetector::detect(const cv::Mat& frame, const CameraParameters& parameters, float markerSize, bool yPerpendicular) const
	{
		if (frame.empty())
			return {};
		std::vector<std::vector<cv::Point2f>> corners;
		std::vector<int> ids;
		cv::aruco::detectMarkers(frame, m_dictionary, corners, ids, m_parameters);

		std::vector<DetectedMarker> markers;
		for (std::size_t i = 0; i < ids.size() && i < corners.size(); ++i)
		{
			if (corners[i].size() != 4)
				continue;
			DetectedMarker m;
			m.id = ids[i];
			for (std::size_t k = 0; k < 4; ++k)
			{
				m.corners[k] = cv::Point2d(corners[i][k]);
				m.center += m.corners[k] * 0.25;
			}
			for (std::size_t k = 0; k < 4; ++k)
				m.perimeter += cv::norm(m.corners[(k + 1) % 4] - m.corners[k]);
			markers.push_back(m);
		}
		std::stable_sort(markers.begin(), markers.end(), [](const DetectedMarker& a, const DetectedMarker& b) {
			return a.id != b.id ? a.id < b.id : a.perimeter > b.perimeter;
		});
		markers.erase(std::unique(markers.begin(), markers.end(), [](const DetectedMarker& a, const DetectedMarker& b) { return a.id == b.id; }), markers.end());

		if (markers.empty() || !parameters.isValid() || !(markerSize > 0.0f))
			return markers;
		const CameraParameters camera = parameters.size == frame.size() ? parameters : parameters.resized(frame.size());
		std::vector<std::vector<cv::Point2f>> kept;
		for (const DetectedMarker& m : markers)
		{
			std::vector<cv::Point2f> c;
			for (const cv::Point2d& p : m.corners)
				c.emplace_back(p);
			kept.push_back(std::move(c));
		}
		std::vector<cv::Vec3d> rvecs, tvecs;
		cv::aruco::estimatePoseSingleMarkers(kept, markerSize, camera.cameraMatrix, camera.distortion, rvecs, tvecs);
		const cv::Matx33d quarterTurnX(1, 0, 0, 0, 0, -1, 0, 1, 0);
		for (std::size_t i = 0; i < markers.size() && i < rvecs.size() && i < tvecs.size(); ++i)
		{
			DetectedMarker& m = markers[i];
			m.rvec = rvecs[i];
			m.tvec = tvecs[i];
			if (yPerpendicular)
			{
				cv::Matx33d r;
				cv::Rodrigues(m.rvec, r);
				cv::Rodrigues(cv::Mat(r * quarterTurnX), m.rvec);
			}
			m.hasPose = std::isfinite(m.tvec[0]) && std::isfinite(m.tvec[1]) && std::isfinite(m.tvec[2]);
		}
		return markers;
	}
}
