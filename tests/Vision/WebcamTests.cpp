/*
 * Checks the webcam component's life cycle against a scripted camera and a scripted dialog: the
 * probe in start(), the capture thread, the permission question and the handing out of frames as
 * image, matrix or texture. Calls come from the test's thread while the capture thread reads the
 * camera, so the tests wait with WaitFor on a log entry, a read count or a frame flag before they
 * check what the thread did. An answer set in the dialog script takes effect in webcam.update(),
 * and frames are withheld until it is a yes.
 */
#include <gtest/gtest.h>
#include <Engine/Graphics/Texture.hpp>
#include "FakeCamera.hpp"
#include "Graphics/GraphicsTestSupport.hpp"
#include "VisionTestSupport.hpp"

using namespace tvl;
using namespace tvl::visiontest;

namespace
{
	// LoggedEngine matches whole paragraphs, so these have to equal the logged text character for
	// character.
	const std::string Probed = "カメラが初期化されました。";
	const std::string ProbeFailed = "カメラの初期化に失敗しました。";
	const std::string Adjusting = "Webcam の映像を調整しています...";
	const std::string Adjusted = "Webcam の映像の調整が完了しました。";
	const std::string Stopping = "Webcam を停止します。";
	const std::string Stopped = "Webcam スレッドを終了しました。";

	class Webcam : public ::testing::Test
	{
	protected:
		// Members are constructed in this order: `webcam` is made from `camera` and `dialog`, so
		// it has to stay below them, and the engine comes first.
		LoggedEngine engine;
		WindowThread windowThread;
		std::shared_ptr<CameraScript> camera = std::make_shared<CameraScript>();
		std::shared_ptr<DialogScript> dialog = std::make_shared<DialogScript>();
		CWebcam& webcam = FakeWebcam(camera, dialog);

		int opens()
		{
			// The capture thread opens the camera too, so the count is read under the script's
			// mutex.
			std::lock_guard lock(camera->mutex);
			return camera->openCalls;
		}

		void answer(bool allow)
		{
			dialog->push = allow;
			webcam.update();
		}
	};
}

TEST_F(Webcam, StartProbesOnceRunsTheThreadAndAsksOnce)
{
	ASSERT_TRUE(webcam.start(0));
	EXPECT_TRUE(webcam.isActive());
	EXPECT_FALSE(webcam.start(0)) << "already running";
	EXPECT_TRUE(engine.logged(LogLevel::Info, Probed));
	ASSERT_EQ(dialog->shown.size(), 1u);
	const PermissionQuestion& q = dialog->shown[0];
	EXPECT_EQ(q.title, u"カメラの使用");
	EXPECT_EQ(q.text, u"アプリケーションがカメラを\n使うことを許可しますか?");
	EXPECT_EQ(q.allowName, u"allow");
	EXPECT_EQ(q.allowLabel, u"はい");
	EXPECT_EQ(q.denyName, u"deny");
	EXPECT_EQ(q.denyLabel, u"いいえ");
	EXPECT_EQ(q.order, 2147483647);
	// The probe is logged by the time start() returns, but the adjustment ends on the capture
	// thread and has to be waited for.
	ASSERT_TRUE(WaitFor([&] { return engine.logged(LogLevel::Info, Adjusted); }));
	{
		std::lock_guard lock(camera->mutex);
		const std::vector<std::pair<int32, double>> size = { { 3, 640.0 }, { 4, 480.0 } };
		EXPECT_EQ(camera->sets, size);
	}

	webcam.stop();
	EXPECT_FALSE(webcam.isActive());
	EXPECT_EQ(engine.count(LogLevel::Info, Stopping), 1);
	EXPECT_EQ(engine.count(LogLevel::Info, Stopped), 1);

	// Again: no second probe, a new adjustment, and the dialog still up is not shown twice.
	const int opensBefore = opens();
	ASSERT_TRUE(webcam.start(0));
	EXPECT_EQ(engine.count(LogLevel::Info, Probed), 1) << "no second probe";
	ASSERT_TRUE(WaitFor([&] { return engine.count(LogLevel::Info, Adjusting) == 2; }));
	EXPECT_EQ(opens(), opensBefore + 1) << "only the capture thread opens the camera";
	EXPECT_EQ(dialog->shown.size(), 1u);

	answer(true);
	webcam.stop();
	ASSERT_TRUE(webcam.start(0));
	EXPECT_EQ(dialog->shown.size(), 1u) << "allowed once, not asked again";
	webcam.stop();
	EXPECT_EQ(engine.count(LogLevel::Info, Stopped), 3);
}

TEST_F(Webcam, FailedProbeRefusesTheSameCameraUntilAnotherIsAsked)
{
	camera->opens = { false };
	EXPECT_FALSE(webcam.start(0));
	EXPECT_EQ(engine.count(LogLevel::Fail, ProbeFailed), 1);
	// The failure is remembered for camera 0, so this start gives up without opening it; asking
	// for camera 1 below probes anew.
	EXPECT_FALSE(webcam.start(0));
	EXPECT_EQ(opens(), 1) << "not asked again";
	EXPECT_FALSE(webcam.isActive());

	camera->opens = { true };
	EXPECT_TRUE(webcam.start(1));
	EXPECT_EQ(engine.count(LogLevel::Info, Probed), 1);
	webcam.stop();
}

TEST_F(Webcam, FramesReachTheApplicationOnlyOnceAllowed)
{
	ASSERT_TRUE(webcam.start(0));
	// More than ten frames must really have been read, or the refusals below would hold merely
	// because nothing had arrived.
	ASSERT_TRUE(WaitFor([&] { return camera->reads.load() > 10; }));
	// The odd size and type act as markers: a refused call must leave both arguments as they were.
	Image image(4, 4, Color(1, 2, 3, 4));
	cv::Mat mat(2, 2, CV_8UC1, cv::Scalar(7));
	EXPECT_FALSE(webcam.getFrameImage(image));
	EXPECT_FALSE(webcam.getFrameMat(mat));
	EXPECT_FALSE(webcam.hasNewFrame());
	EXPECT_FALSE(webcam.hasNewMatFrame());
	EXPECT_EQ(image.width(), 4u);
	EXPECT_EQ(mat.type(), CV_8UC1);
	EXPECT_FALSE(webcam.permission().has_value());

	webcam.update();
	EXPECT_TRUE(dialog->open) << "no answer yet";
	answer(true);
	EXPECT_FALSE(dialog->open) << "gone in the frame of the answer";
	EXPECT_EQ(webcam.permission(), Optional<bool>(true));
	ASSERT_TRUE(WaitFor([&] { return webcam.hasNewFrame() && webcam.hasNewMatFrame(); }));
	ASSERT_TRUE(webcam.getFrameImage(image));
	ASSERT_EQ(image.width(), 640u);
	ASSERT_EQ(image.height(), 480u);
	// The last row and column, so the conversion has to reach the end of the picture; the matrix
	// below holds the same colour as 30, 20, 10.
	EXPECT_EQ(image[479][639], Color(10, 20, 30, 255)) << "BGR becomes RGB, alpha stays opaque";
	EXPECT_FALSE(webcam.hasNewFrame());
	EXPECT_TRUE(webcam.hasNewMatFrame()) << "the matrix count is the AR component's";
	ASSERT_TRUE(webcam.getFrameMat(mat));
	EXPECT_EQ(mat.type(), CV_8UC3);
	EXPECT_EQ(mat.cols, 640);
	EXPECT_EQ(mat.at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 10));
	EXPECT_FALSE(webcam.hasNewMatFrame());

	webcam.stop();
	// Unlike a refusal before the answer, which leaves the image alone, a call after stop()
	// empties it.
	EXPECT_FALSE(webcam.getFrameImage(image));
	EXPECT_TRUE(image.isEmpty()) << "emptied once the capture stopped";
	EXPECT_EQ(webcam.permission(), Optional<bool>(true));
}

TEST_F(Webcam, DenialWithholdsEveryFrame)
{
	ASSERT_TRUE(webcam.start(0));
	answer(false);
	EXPECT_EQ(webcam.permission(), Optional<bool>(false));
	// Denial does not stop the camera: reads go on, and only the handing out is blocked.
	ASSERT_TRUE(WaitFor([&] { return camera->reads.load() > 20; }));
	Image image;
	cv::Mat mat;
	EXPECT_FALSE(webcam.hasNewFrame());
	EXPECT_FALSE(webcam.hasNewMatFrame());
	EXPECT_FALSE(webcam.getFrameImage(image));
	EXPECT_FALSE(webcam.getFrameMat(mat));
	EXPECT_TRUE(mat.empty());
	webcam.stop();

	// Not asked again on the next start, unless the application asks.
	ASSERT_TRUE(webcam.start(0));
	EXPECT_EQ(dialog->shown.size(), 1u);
	webcam.showPermissionGUI();
	EXPECT_EQ(dialog->shown.size(), 2u);
	EXPECT_FALSE(webcam.permission().has_value());
	answer(true);
	EXPECT_TRUE(WaitFor([&] { return webcam.hasNewFrame(); }));
	webcam.stop();
}

TEST_F(Webcam, FramesOfAnotherSizeOrTypeAreScaledOrSkipped)
{
	// Unusable frames only: nothing is ever counted.
	{
		std::lock_guard lock(camera->mutex);
		// The first two have the right size, so only their channel count can rule them out; the
		// third is empty.
		camera->frame = [](int n) {
			switch (n % 3)
			{
			case 0: return cv::Mat(480, 640, CV_8UC1, cv::Scalar(9));
			case 1: return cv::Mat(480, 640, CV_8UC4, cv::Scalar(9, 9, 9, 9));
			default: return cv::Mat();
			}
		};
	}
	ASSERT_TRUE(webcam.start(0));
	answer(true);
	ASSERT_TRUE(WaitFor([&] { return camera->reads.load() > 30; }));
	EXPECT_FALSE(webcam.hasNewFrame());
	EXPECT_FALSE(webcam.hasNewMatFrame());

	// A camera that ignores the asked size: its frames are scaled to 640 x 480.
	{
		// Swapped while the capture thread is running, hence the lock.
		std::lock_guard lock(camera->mutex);
		camera->frame = [](int) { return cv::Mat(240, 320, CV_8UC3, cv::Scalar(200, 100, 50)); };
	}
	ASSERT_TRUE(WaitFor([&] { return webcam.hasNewFrame(); }));
	Image image;
	ASSERT_TRUE(webcam.getFrameImage(image));
	EXPECT_EQ(image.width(), 640u);
	// Row 240, column 320 lies just outside a 320 x 240 picture, so it has this colour only if the
	// frame was scaled up.
	EXPECT_EQ(image[240][320], Color(50, 100, 200, 255));
	webcam.stop();
}

TEST_F(Webcam, CameraThatOnlyOpensForTheProbeRunsWithoutFrames)
{
	// The probe takes the first result, the capture thread the second.
	camera->opens = { true, false };
	ASSERT_TRUE(webcam.start(0));
	answer(true);
	ASSERT_TRUE(WaitFor([&] { return opens() == 2; }));
	// opens() can reach 2 before the thread has acted on the failure; the pause gives it time to
	// make a wrong read.
	std::this_thread::sleep_for(std::chrono::milliseconds(30));
	EXPECT_TRUE(webcam.isActive());
	EXPECT_EQ(camera->reads.load(), 0);
	EXPECT_FALSE(webcam.hasNewFrame());
	webcam.stop();
	EXPECT_FALSE(webcam.isActive());
	EXPECT_EQ(engine.count(LogLevel::Info, Stopped), 1);
}

TEST_F(Webcam, StopWhenIdleDoesNothingAndRepeatedRunsEndCleanly)
{
	const int before = engine.paragraphs();
	webcam.stop();
	EXPECT_EQ(engine.paragraphs(), before);

	webcam.setAdjustMilliseconds(60000);
	for (int i = 0; i < 5; ++i)
	{
		ASSERT_TRUE(webcam.start(0));
		// Stopped during the adjustment wait, which must not hold the stop for its minute.
		const auto begin = std::chrono::steady_clock::now();
		webcam.stop();
		// Half of the 60000 ms adjustment: a stop that waited it out would fail, while a slow
		// machine still passes.
		EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(30));
		EXPECT_FALSE(webcam.isActive());
	}
	EXPECT_EQ(engine.count(LogLevel::Info, Stopped), 5);
}

TEST(WebcamDialog, WithoutADialogTheCameraRunsButNothingIsAllowed)
{
	LoggedEngine engine;
	WindowThread windowThread;
	auto camera = std::make_shared<CameraScript>();
	auto& webcam = *static_cast<CWebcam*>(TovelEngine::GetWebcam());
	webcam.setCameraSourceFactory([camera] { return std::make_unique<FakeCamera>(camera); });
	// As when the GUI component cannot make the panel.
	webcam.setPermissionDialogFactory([](const PermissionQuestion&) { return std::unique_ptr<IPermissionDialog>(); });
	webcam.setAdjustMilliseconds(1);
	// Two runs but one warning: the missing dialog is reported once, and permission() stays empty
	// instead of turning false.
	for (int i = 0; i < 2; ++i)
	{
		ASSERT_TRUE(webcam.start(0));
		webcam.update();
		EXPECT_FALSE(webcam.permission().has_value());
		webcam.stop();
	}
	EXPECT_EQ(engine.count(LogLevel::Warning, "カメラの使用を確認するダイアログを表示できません。"), 1);
}

TEST(WebcamTexture, TextureOfAnotherSizeComesBack640x480)
{
	test::GraphicsEngine g{ test::RecordingFactory() };
	ASSERT_TRUE(g.ok);
	WindowThread windowThread;
	auto camera = std::make_shared<CameraScript>();
	auto dialog = std::make_shared<DialogScript>();
	CWebcam& webcam = FakeWebcam(camera, dialog);
	DynamicTexture texture(16, 16, TextureFormat::R8G8B8A8_Unorm);
	EXPECT_FALSE(webcam.getFrameTexture(texture)) << "not allowed yet";
	EXPECT_EQ(texture.width(), 16);

	ASSERT_TRUE(webcam.start(0));
	dialog->push = true;
	webcam.update();
	ASSERT_TRUE(WaitFor([&] { return webcam.hasNewFrame(); }));
	ASSERT_TRUE(webcam.getFrameTexture(texture));
	EXPECT_EQ(texture.size(), (Size{ 640, 480 }));
	EXPECT_EQ(texture.format(), TextureFormat::R8G8B8A8_Unorm);
	// Filling a texture uses up the same new-frame count as getFrameImage().
	EXPECT_FALSE(webcam.hasNewFrame());
	webcam.stop();
}
