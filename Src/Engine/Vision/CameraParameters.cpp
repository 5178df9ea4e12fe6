/*
 * Loads a camera calibration through OpenCV's file storage, checks its shape and scales it to
 * another picture size. A successful read() only means that the file was parsed, so isValid() has
 * to follow before the values are used.
 */
#include "MarkerDetector.hpp"

// Built into the engine and into the vision module, which has no engine of its own to call.
namespace tvl
{
	namespace
	{
		// The coefficient counts that OpenCV's distortion model accepts.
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
			// A missing size stays -1 and makes isValid() fail.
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
		// Copying a cv::Mat shares its data; without the clone the scaling would change this
		// object too.
		out.cameraMatrix = cameraMatrix.clone();
		// Going from 1280 x 720 to 640 x 360 gives 0.5 for both, so a focal length of 1000 becomes
		// 500.
		const double ax = double(to.width) / size.width, ay = double(to.height) / size.height;
		out.cameraMatrix.at<double>(0, 0) *= ax;
		out.cameraMatrix.at<double>(0, 2) *= ax;
		out.cameraMatrix.at<double>(1, 1) *= ay;
		out.cameraMatrix.at<double>(1, 2) *= ay;
		out.size = to;
		return out;
	}
}
