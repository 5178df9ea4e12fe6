/*
 * Runs the marker detector end to end on synthetic pictures whose geometry is known in advance.
 * Scenes drawn with OpenCV pass through a scripted camera into the engine's webcam, the detector's
 * own thread picks them up, and the tests compare the markers it hands back with the drawn
 * positions. The camera script is shared between the test and the reading thread, so its frame
 * function is swapped only under the script's mutex. The webcam has to be started and permitted
 * before detection can yield anything, and after a scene change a test must wait for a detection
 * that used the new frame.
 */
#include <atomic>
#include <gtest/gtest.h>
#include <cmath>
#include <numbers>
#include <opencv2/aruco.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <Engine/Vision/CAR.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "support/Libraries.hpp"
#include "FakeCamera.hpp"
#include "VisionTestSupport.hpp"

using namespace tvl;
using namespace tvl::visiontest;

namespace
{
	constexpr double Pi = std::numbers::pi;
	const std::string CalibrationFailed = "カリブレーション定義ファイルのロードに失敗しました。";

	// A one-cell black border around the 5 by 5 code makes 7 cells across, so a side of 120 gives
	// cells of about 17 pixels. The grey picture becomes three-channel because the scenes it is
	// copied into are CV_8UC3.
	cv::Mat MarkerImage(int id, int side)
	{
		cv::Mat marker;
		cv::aruco::drawMarker(cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL), id, side, marker, 1);
		cv::Mat bgr;
		cv::cvtColor(marker, bgr, cv::COLOR_GRAY2BGR);
		return bgr;
	}

	struct Placed
	{
		int id;
		int x, y, side;
		int quarterTurns = 0; // clockwise
	};

	cv::Mat Scene(const std::vector<Placed>& markers)
	{
		// The white background matters: the detector finds a marker by the contrast of its black
		// border with what surrounds it.
		cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
		for (const Placed& p : markers)
		{
			cv::Mat marker = MarkerImage(p.id, p.side);
			for (int i = 0; i < p.quarterTurns; ++i)
				cv::rotate(marker, marker, cv::ROTATE_90_CLOCKWISE);
			// The rectangle is a view onto the frame's own pixels. Size and type match, so copyTo
			// writes in place instead of allocating a new picture. A rectangle reaching outside
			// the frame throws.
			marker.copyTo(frame(cv::Rect(p.x, p.y, p.side, p.side)));
		}
		return frame;
	}

	// A calibrated camera looking at a marker of side 0.1 with the given pose.
	constexpr double Focal = 600.0;
	// Projects the marker's four corners with a pinhole camera and warps the flat marker picture
	// onto them. For the translation (0.05, -0.02, 0.8) the centre lands at x = 320 + 600 * 0.05 /
	// 0.8 = 357.5 and y = 240 - 600 * 0.02 / 0.8 = 225, and a marker facing the camera is 600 *
	// 0.1 / 0.8 = 75 pixels wide.
	cv::Mat PosedScene(const cv::Vec3d& rvec, const cv::Vec3d& tvec)
	{
		const double h = 0.05;
		// Top-left, top-right, bottom-right, bottom-left with y pointing up. The picture corners
		// in `from` must keep this order, or the marker is drawn turned or mirrored.
		const std::vector<cv::Point3d> object = { { -h, h, 0 }, { h, h, 0 }, { h, -h, 0 }, { -h, -h, 0 } };
		const cv::Matx33d camera(Focal, 0, 320, 0, Focal, 240, 0, 0, 1);
		std::vector<cv::Point2d> image;
		cv::projectPoints(object, rvec, tvec, camera, cv::noArray(), image);
		const int side = 200;
		const cv::Mat marker = MarkerImage(42, side);
		const std::vector<cv::Point2f> from = { { 0, 0 }, { float(side), 0 }, { float(side), float(side) }, { 0, float(side) } };
		std::vector<cv::Point2f> to(image.begin(), image.end());
		cv::Mat frame(480, 640, CV_8UC3, cv::Scalar(255, 255, 255));
		// BORDER_TRANSPARENT leaves pixels outside the marker untouched, which keeps the frame
		// white; the default border would paint them black and hide the marker's edge.
		cv::warpPerspective(marker, frame, cv::getPerspectiveTransform(from, to), frame.size(), cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
		return frame;
	}

	// Halved from 1280 by 960 to 640 by 480, the values 1200, 640 and 480 become 600, 320 and 240,
	// the very camera PosedScene projects with. Distortion is zero because PosedScene applies
	// none.
	constexpr const char* Calibration = R"(<?xml version="1.0"?>
<opencv_storage>
<camera_matrix type_id="opencv-matrix">
  <rows>3</rows><cols>3</cols><dt>d</dt>
  <data>1200. 0. 640. 0. 1200. 480. 0. 0. 1.</data></camera_matrix>
<distortion_coefficients type_id="opencv-matrix">
  <rows>5</rows><cols>1</cols><dt>d</dt>
  <data>0. 0. 0. 0. 0.</data></distortion_coefficients>
<image_width>1280</image_width>
<image_height>960</image_height>
</opencv_storage>
)";

	// The remainder lies between -Pi and Pi, so angles on either side of the wrap count as close:
	// 3.14 and -3.14 differ by 6.28, which leaves about 0.003.
	double AngleDistance(double a, double b)
	{
		return std::abs(std::remainder(a - b, 2.0 * Pi));
	}

	// Member order carries meaning: `folder` refers into `engine`, so the engine comes first, and
	// the window thread is destroyed before the engine whose requests it serves.
	class AR : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ar = static_cast<CAR*>(TovelEngine::GetAR());
			// Ids are placed out of order and 5 appears twice, with sides 100 and 60, so that
			// sorting and the choice between duplicates both show in the result.
			show(Scene({ { 7, 400, 60, 120 }, { 3, 60, 260, 100 }, { 5, 300, 300, 100 }, { 5, 480, 330, 60 } }));
		}
		void TearDown() override
		{
			// The detector stops before the webcam that feeds it, and both stop while the engine
			// still lives.
			ar->stop();
			webcam.stop();
		}

		// The camera serves this frame from now on.
		void show(const cv::Mat& frame)
		{
			std::lock_guard lock(camera->mutex);
			// Every scene gets a counter of its own. FakeCamera::read copies the function under
			// the lock but calls it outside, so a read of the old scene may still finish after the
			// swap; it then counts on the old counter.
			served = std::make_shared<std::atomic<int>>(0);
			camera->frame = [frame, count = served](int) {
				++*count;
				// Copying a cv::Mat shares its pixels, so each read gets a clone that its receiver
				// may alter without touching the scene.
				return frame.clone();
			};
		}

		void run()
		{
			ASSERT_TRUE(webcam.start(0));
			// FakeDialog::pushed hands the answer out once and clears it, so it is set anew on
			// each run, before the update that follows.
			dialog->push = true;
			webcam.update();
			ASSERT_TRUE(ar->start());
		}

		// Markers of a detection made after this call.
		std::vector<ARMarker> fresh(bool mirror = false)
		{
			// A second frame of the scene is asked for only once the first is the webcam's latest.
			std::shared_ptr<std::atomic<int>> count;
			{
				std::lock_guard lock(camera->mutex);
				count = served;
			}
			// EXPECT is used here because ASSERT can only leave a function returning void. The
			// counter is not reset between calls, so a second call for the same scene passes at
			// once.
			EXPECT_TRUE(WaitFor([&] { return *count >= 2; }));
			std::vector<ARMarker> markers;
			// Reading clears the new-markers flag, so the wait that follows can only end with a
			// later detection.
			ar->getMarkers(markers, false);
			EXPECT_TRUE(WaitFor([&] { return ar->hasNewMarkers(); }));
			// The detection that was running may have used an older frame: take the next one.
			ar->getMarkers(markers, mirror);
			EXPECT_TRUE(WaitFor([&] { return ar->hasNewMarkers(); }));
			ar->getMarkers(markers, mirror);
			return markers;
		}

		std::shared_ptr<std::atomic<int>> served;
		LoggedEngine engine;
		TempFolder& folder = engine.folder;
		WindowThread windowThread;
		std::shared_ptr<CameraScript> camera = std::make_shared<CameraScript>();
		std::shared_ptr<DialogScript> dialog = std::make_shared<DialogScript>();
		CWebcam& webcam = FakeWebcam(camera, dialog);
		CAR* ar = nullptr;
	};
}

TEST_F(AR, MarkersComeSortedByIdOnePerIdWithReversedCorners)
{
	// One element is put in beforehand to show that a refused call leaves the vector as it was.
	std::vector<ARMarker> markers(1);
	EXPECT_FALSE(ar->getMarkers(markers, false)) << "not started";
	EXPECT_EQ(markers.size(), 1u);
	run();
	markers = fresh();
	ASSERT_EQ(markers.size(), 3u);
	EXPECT_EQ(markers[0].id, 3);
	EXPECT_EQ(markers[1].id, 5);
	EXPECT_EQ(markers[2].id, 7);
	// The larger five has a perimeter of 4 * 100 = 400, the smaller one 4 * 60 = 240.
	EXPECT_NEAR(markers[1].perimeter, 400.0, 8.0) << "the larger of the two fives";

	// Marker 7 at (400, 60), side 120: corners bottom-left, bottom-right, top-right, top-left.
	const ARMarker& m = markers[2];
	const Vec2 expected[] = { { 400, 180 }, { 520, 180 }, { 520, 60 }, { 400, 60 } };
	for (int k = 0; k < 4; ++k)
	{
		EXPECT_NEAR(m.corners[k].x, expected[k].x, 1.5) << k;
		EXPECT_NEAR(m.corners[k].y, expected[k].y, 1.5) << k;
	}
	EXPECT_NEAR(m.center.x, 460, 1.0);
	EXPECT_NEAR(m.center.y, 120, 1.0);
	EXPECT_NEAR(m.perimeter, 480.0, 8.0);
	EXPECT_EQ(m.perimeter2, m.perimeter);
	EXPECT_NEAR(m.angle, 0.0, 0.02);
	// No calibration: no pose.
	EXPECT_EQ(m.rotation, Quaternion{});
	EXPECT_EQ(m.translation, Vec3{});

	const std::vector<ARMarker> mirrored = fresh(true);
	ASSERT_EQ(mirrored.size(), 3u);
	for (int k = 0; k < 4; ++k)
	{
		// Only x is reflected and the index stays with the marker's own corner: corner 0 moves
		// from x = 400 to 240 and now lies at the bottom right of the marker.
		EXPECT_NEAR(mirrored[2].corners[k].x, 640 - expected[k].x, 1.5) << k;
		EXPECT_NEAR(mirrored[2].corners[k].y, expected[k].y, 1.5) << k;
	}
	EXPECT_NEAR(mirrored[2].center.x, 180, 1.0);
}

TEST_F(AR, AngleFollowsTheMarkerEdgeAndItsMirror)
{
	run();
	struct Case
	{
		int quarterTurns;
		double angle, mirrored;
	};
	// In picture coordinates y points down, so a clockwise quarter turn is positive. Mirroring
	// negates the angle; 0 and the half turn stay, since Pi and -Pi are the same direction.
	const Case cases[] = {
		{ 0, 0.0, 0.0 },
		{ 1, Pi / 2, -Pi / 2 },
		{ 2, Pi, Pi },
		{ 3, -Pi / 2, Pi / 2 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(c.quarterTurns);
		// At the left edge of the frame: mirrored, at the right edge.
		show(Scene({ { 9, 10, 150, 150, c.quarterTurns } }));
		const std::vector<ARMarker> plain = fresh(false);
		ASSERT_EQ(plain.size(), 1u);
		EXPECT_LT(AngleDistance(plain[0].angle, c.angle), 0.02) << plain[0].angle;
		const std::vector<ARMarker> mirrored = fresh(true);
		ASSERT_EQ(mirrored.size(), 1u);
		EXPECT_LT(AngleDistance(mirrored[0].angle, c.mirrored), 0.02) << mirrored[0].angle;
		// The centre lies at 10 + 150 / 2 = 85 before mirroring.
		EXPECT_NEAR(mirrored[0].center.x, 640 - 85, 1.0);
	}
}

TEST_F(AR, OneDetectionReadsTheSameTwice)
{
	run();
	ASSERT_TRUE(WaitFor([&] { return ar->hasNewMarkers(); }));
	// The camera stops giving frames; the last detection stays.
	{
		std::lock_guard lock(camera->mutex);
		camera->frame = [](int) { return cv::Mat(); };
	}
	// A detection still in progress would replace the result between the two reads below, so the
	// test first lets the last frame be taken and then leaves time for it to be processed.
	ASSERT_TRUE(WaitFor([&] { return !webcam.hasNewMatFrame(); }));
	std::this_thread::sleep_for(std::chrono::milliseconds(50));
	std::vector<ARMarker> first, second;
	ASSERT_TRUE(ar->getMarkers(first, false));
	// Reading clears only the flag; the markers themselves can be read again.
	EXPECT_FALSE(ar->hasNewMarkers());
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	ASSERT_TRUE(ar->getMarkers(second, false));
	ASSERT_EQ(first.size(), 3u);
	ASSERT_EQ(second.size(), first.size());
	for (std::size_t i = 0; i < first.size(); ++i)
	{
		EXPECT_EQ(first[i].id, second[i].id);
		EXPECT_EQ(first[i].corners, second[i].corners);
	}
}

TEST_F(AR, SizeRangeIsClampedAndReachesTheDetector)
{
	struct Case
	{
		double min, max;
		std::pair<double, double> stored;
	};
	// The cases depend on their order. A minimum above the maximum is refused and the stored pair
	// stays: the first case shows the initial pair, the last one the pair of the case before.
	// Otherwise each bound is clamped, -1 to 0.001 and 5 to 1, and equal bounds are accepted.
	const Case cases[] = {
		{ 0.6, 0.4, { 0.02, 0.5 } },
		{ -1.0, 5.0, { 0.001, 1.0 } },
		{ 0.3, 0.3, { 0.3, 0.3 } },
		{ 2.0, 0.5, { 0.3, 0.3 } },
	};
	for (const Case& c : cases)
	{
		ar->setMarkerSizeRange(c.min, c.max);
		EXPECT_EQ(ar->markerSizeRange(), c.stored) << c.min << ", " << c.max;
	}

	// Sides of 100 and 120 in a 640-pixel frame are fractions 0.16 and 0.19.
	run();
	// 0.3 of 640 is 192 pixels, more than any side in the scene. A detection that finds nothing
	// still counts as new, otherwise fresh() would time out.
	ar->setMarkerSizeRange(0.3, 1.0);
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_TRUE(fresh().empty());
	ar->setMarkerSizeRange(0.1, 1.0);
	EXPECT_EQ(fresh().size(), 3u);
}

TEST_F(AR, CalibrationGivesThePose)
{
	folder.write("camera.xml", std::string(Calibration));
	const cv::Vec3d tvec(0.05, -0.02, 0.8);
	// Facing the camera upright: marker x along the camera's, marker y up the picture.
	show(PosedScene(cv::Vec3d(Pi, 0, 0), tvec));
	// Calibrated at twice the frame's size: the detector scales it to the frame.
	ar->loadCalibration(folder.path("camera.xml"), 0.1);
	run();
	std::vector<ARMarker> markers = fresh();
	ASSERT_EQ(markers.size(), 1u);
	EXPECT_EQ(markers[0].id, 42);
	// The engine's x and y have the opposite sign to OpenCV's translation, while the distance
	// keeps its sign.
	EXPECT_NEAR(markers[0].translation.x, -0.05, 0.005);
	EXPECT_NEAR(markers[0].translation.y, 0.02, 0.005);
	EXPECT_NEAR(markers[0].translation.z, 0.8, 0.02);
	// With y out of the marker, in the model-view frame: a quarter turn about x.
	const Quaternion& q = markers[0].rotation;
	// q and -q are the same rotation, so the sign is settled by w. A quarter turn about x is (sin
	// 45°, 0, 0, cos 45°), both about 0.707.
	const float sign = q.w < 0 ? -1.0f : 1.0f;
	EXPECT_NEAR(sign * q.x, std::sqrt(0.5), 0.01) << q.x << " " << q.y << " " << q.z << " " << q.w;
	EXPECT_NEAR(q.y, 0.0, 0.01);
	EXPECT_NEAR(q.z, 0.0, 0.01);
	EXPECT_NEAR(sign * q.w, std::sqrt(0.5), 0.01);

	// Tilted back by 30 degrees: the distance still holds.
	show(PosedScene(cv::Vec3d(Pi + Pi / 6, 0, 0), tvec));
	markers = fresh();
	ASSERT_EQ(markers.size(), 1u);
	EXPECT_NEAR(markers[0].translation.z, 0.8, 0.03);
	const float length = std::sqrt(markers[0].rotation.x * markers[0].rotation.x + markers[0].rotation.y * markers[0].rotation.y
		+ markers[0].rotation.z * markers[0].rotation.z + markers[0].rotation.w * markers[0].rotation.w);
	EXPECT_NEAR(length, 1.0f, 1e-4f);

	// A path that does not exist changes nothing.
	ar->loadCalibration(folder.path("absent.xml"), 0.1);
	markers = fresh();
	ASSERT_EQ(markers.size(), 1u);
	// The calibration loaded earlier stays in force, so a pose is still computed.
	EXPECT_NE(markers[0].translation, Vec3{});

	// An empty path: ids and corners still come, poses no longer.
	ar->loadCalibration(u"", 0.05);
	markers = fresh();
	ASSERT_EQ(markers.size(), 1u);
	EXPECT_EQ(markers[0].id, 42);
	EXPECT_EQ(markers[0].translation, Vec3{});
	EXPECT_EQ(markers[0].rotation, Quaternion{});
	// Neither the absent file nor the empty path counts as a failed load.
	EXPECT_EQ(engine.count(LogLevel::Fail, CalibrationFailed), 0);
}

TEST_F(AR, BadCalibrationFilesAreLoggedAndGiveNoPose)
{
	const std::string calibration(Calibration);
	// The searched line is 17 characters long including its newline, so this is the place for a
	// first child of the root element.
	const std::size_t storage = calibration.find("<opencv_storage>\n") + 17;
	// The 120 characters of the truncated file end just after the line with rows, cols and dt,
	// before any data. The NUL stands between `version=` and its opening quote, and the cut file
	// ends right after `type_id=`.
	const std::string named[][2] = {
		{ "nomatrix.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<image_width>640</image_width>\n<image_height>480</image_height>\n</opencv_storage>\n" },
		{ "garbage.xml", "\x01\x02<not xml" },
		{ "truncated.xml", calibration.substr(0, 120) },
		// Each of these once crashed the parser.
		{ "nul.xml", std::string("<?xml version=") + '\0' + calibration.substr(14) },
		{ "cut.xml", calibration.substr(0, calibration.find("type_id=") + 8) + "\n" },
		// Whole, but above the size a calibration is given.
		{ "oversized.xml", calibration.substr(0, storage) + "<!--" + std::string(1 << 20, 'x') + "-->\n" + calibration.substr(storage) },
	};
	int expected = 0;
	for (const auto& [file, text] : named)
	{
		SCOPED_TRACE(file);
		folder.write(file, text);
		ar->loadCalibration(folder.path(file), 0.1);
		// Counts add up over the loop, so each file must log exactly one failure, and at load
		// time, before the detector runs.
		EXPECT_EQ(engine.count(LogLevel::Fail, CalibrationFailed), ++expected);
	}
	run();
	const std::vector<ARMarker> markers = fresh();
	ASSERT_EQ(markers.size(), 3u);
	EXPECT_EQ(markers[0].translation, Vec3{});
}

TEST_F(AR, WithoutTheVisionModuleStartFailsAndLaterSucceeds)
{
	// Libraries are loaded per process, so an earlier test may have brought the module in, and its
	// absence could no longer be shown.
	if (test::LibraryLoaded("libtovel_vision"))
		GTEST_SKIP() << "the vision module is already loaded (each test runs in a process of its own under ctest)";
	platform::OverrideLibrary(platform::VisionModuleName, "engine/dll/vision/missing.so");
	EXPECT_FALSE(ar->start());
	EXPECT_FALSE(ar->isActive());
	std::vector<ARMarker> markers(1);
	EXPECT_FALSE(ar->getMarkers(markers, false));
	EXPECT_EQ(engine.count(LogLevel::Fail, "ARMarker の検出モジュールを読み込めませんでした。"), 1);
	EXPECT_FALSE(test::LibraryLoaded("libtovel_vision"));

	platform::OverrideLibrary(platform::VisionModuleName, "");
	// A failed start is not remembered: the next one tries to load the module again.
	run();
	EXPECT_TRUE(ar->isActive());
	EXPECT_EQ(fresh().size(), 3u);
}

TEST_F(AR, StopsPromptlyWhileNoFrameComes)
{
	// The webcam is not running: the marker thread only waits.
	ASSERT_TRUE(ar->start());
	EXPECT_TRUE(ar->start()) << "already running";
	std::this_thread::sleep_for(std::chrono::milliseconds(20));
	EXPECT_FALSE(ar->hasNewMarkers());
	std::vector<ARMarker> markers;
	// The result tells whether the detector is running, not whether it has found anything.
	EXPECT_TRUE(ar->getMarkers(markers, false));
	EXPECT_TRUE(markers.empty());
	ar->stop();
	EXPECT_FALSE(ar->isActive());
	EXPECT_TRUE(engine.logged(LogLevel::Info, "ARMarker を停止します。"));
	EXPECT_TRUE(engine.logged(LogLevel::Info, "ARMarker スレッドを終了しました。"));
	EXPECT_FALSE(ar->getMarkers(markers, false));
	const int before = engine.paragraphs();
	ar->stop();
	// Stopping a stopped detector does nothing and logs nothing.
	EXPECT_EQ(engine.paragraphs(), before);
}
