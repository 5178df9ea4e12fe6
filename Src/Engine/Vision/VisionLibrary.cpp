// The vision module: the library's cascades, markers and poses behind the engine's small interfaces
// (VisionModule.hpp). Every library failure is caught here and reported as a result.
#include <algorithm>
#include <cmath>
#include <new>
#include <opencv2/aruco.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/objdetect.hpp>
#include "VisionModule.hpp"

namespace tvl
{
	namespace
	{
		// One cascade of the library, with its exceptions turned into return values so that none
		// crosses the module's interface.
		class CascadeClassifier final : public ICascadeClassifier
		{
		public:
			bool load(const std::string& path) override
			{
				try
				{
					if (m_classifier.load(path))
						return true;
				}
				catch (const cv::Exception&)
				{
					// A file that is not a cascade throws rather than failing.
				}
				// A fresh classifier replaces whatever the failed load left behind, including a
				// cascade loaded earlier.
				m_classifier = cv::CascadeClassifier();
				return false;
			}

			bool detect(const cv::Mat& picture, int minNeighbors, cv::Size minSize, cv::Size maxSize, std::vector<cv::Rect>& found, std::string& error) override
			{
				try
				{
					m_classifier.detectMultiScale(picture, found, 1.1, minNeighbors, cv::CASCADE_SCALE_IMAGE, minSize, maxSize);
					return true;
				}
				catch (const cv::Exception& e)
				{
					error = e.what();
					// A failed run may have left some rectangles; the caller gets none of them.
					found.clear();
					return false;
				}
			}

		private:
			cv::CascadeClassifier m_classifier;
		};

		// Expands the rotation vector to a matrix, negates its second and third rows and stores it
		// column after column, so the element at (row, col) lands at col * 4 + row. A marker 5
		// units ahead of the camera, tvec (0, 0, 5), gives m[14] = -5, since OpenGL looks along
		// negative z.
		std::array<double, 16> ModelView(const cv::Vec3d& rvec, const cv::Vec3d& tvec)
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

		// Holds the dictionary and the parameters for detection. The setters change the parameters
		// in place, so they take effect from the next detect.
		class ArucoDetector final : public IMarkerDetector
		{
		public:
			ArucoDetector()
				: m_dictionary(cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL)),
				  m_parameters(cv::aruco::DetectorParameters::create())
			{
			}

			void setLineRefinement() override
			{
				m_parameters->cornerRefinementMethod = cv::aruco::CORNER_REFINE_CONTOUR;
			}

			void setMinMaxSize(float minSize, float maxSize) override
			{
				// The library bounds the outline, four sides long.
				m_parameters->minMarkerPerimeterRate = 4.0 * minSize;
				// A side of 0.25 of the picture's larger side becomes a perimeter rate of 1.0.
				m_parameters->maxMarkerPerimeterRate = 4.0 * maxSize;
			}

			std::vector<DetectedMarker> detect(const cv::Mat& frame, const CameraParameters& parameters, float markerSize, bool yPerpendicular) const override
			{
				try
				{
					return find(frame, parameters, markerSize, yPerpendicular);
				}
				catch (const cv::Exception&)
				{
					// A library failure looks the same to the caller as a frame without markers.
					return {};
				}
			}

		private:
			// Detects the markers, reduces them to one per id, and then adds poses if the
			// calibration and the size allow it.
			std::vector<DetectedMarker> find(const cv::Mat& frame, const CameraParameters& parameters, float markerSize, bool yPerpendicular) const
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
					// The modulo closes the outline: for k = 3 the side runs from corner 3 back to
					// corner 0.
					for (std::size_t k = 0; k < 4; ++k)
						m.perimeter += cv::norm(m.corners[(k + 1) % 4] - m.corners[k]);
					markers.push_back(m);
				}
				// Within one id the longest outline comes first, and that is the one std::unique
				// keeps. Id 7 with perimeter 80, id 7 with 120 and id 3 with 50 end up as id 3 and
				// the id 7 of 120.
				std::stable_sort(markers.begin(), markers.end(), [](const DetectedMarker& a, const DetectedMarker& b) {
					return a.id != b.id ? a.id < b.id : a.perimeter > b.perimeter;
				});
				markers.erase(std::unique(markers.begin(), markers.end(), [](const DetectedMarker& a, const DetectedMarker& b) { return a.id == b.id; }), markers.end());

				// Written as a negated comparison so that a NaN size is refused too. The markers
				// are still returned, with hasPose false.
				if (markers.empty() || !parameters.isValid() || !(markerSize > 0.0f))
					return markers;
				// The camera matrix is in pixels, so a calibration made at another picture size is
				// converted to the frame's first.
				const CameraParameters camera = parameters.size == frame.size() ? parameters : parameters.resized(frame.size());
				// Rebuilt from the surviving markers, because sorting and erasing broke the match
				// with corners; now pose i belongs to marker i.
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
				// Multiplied on the right, this turns the marker's own axes: the new y axis is the
				// old z axis, which leaves the marker plane, and the new z axis is the old y axis
				// reversed.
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
					// A translation that is not finite leaves hasPose false and the model-view
					// matrix all zeros.
					m.hasPose = std::isfinite(m.tvec[0]) && std::isfinite(m.tvec[1]) && std::isfinite(m.tvec[2]);
					if (m.hasPose)
						m.modelView = ModelView(m.rvec, m.tvec);
				}
				return markers;
			}

			cv::Ptr<cv::aruco::Dictionary> m_dictionary;
			cv::Ptr<cv::aruco::DetectorParameters> m_parameters;
		};

		ICascadeClassifier* CreateCascadeClassifier()
		{
			// Null when memory runs out; otherwise the caller owns the classifier.
			return new (std::nothrow) CascadeClassifier();
		}

		IMarkerDetector* CreateMarkerDetector()
		{
			// The constructor calls into the library and may throw. The caller gets null instead,
			// which MarkerDetector::load reports as false.
			try
			{
				return new ArucoDetector();
			}
			catch (...)
			{
				return nullptr;
			}
		}

		// The order must match the fields of VisionModule. The table is a constant inside the
		// module, so its address holds for as long as the module stays loaded.
		constexpr VisionModule Module = { &CreateCascadeClassifier, &CreateMarkerDetector };
	}
}

// The vision module's one entry point (VisionModule.cpp loads it on first use).
extern "C" __attribute__((visibility("default"))) const tvl::VisionModule* TovelVisionModule()
{
	return &tvl::Module;
}
