// QR decoding and marker detection of a 640 x 480 frame through the engine against the direct
// library calls on the same frame. The two sides run in alternating pairs; the ratio of the
// medians (engine / library) is printed for each; the target is 1.1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>
// Has to come before the ZXing include, as the header reads it while being compiled.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>
#include <benchmark/benchmark.h>
#include <opencv2/aruco.hpp>
#include <opencv2/imgproc.hpp>
#include <Engine/Vision/CAR.hpp>
#include <Engine/Vision/CQR.hpp>

using namespace tvl;

namespace
{
	constexpr int Width = 640, Height = 480;

	// A camera-like picture: a textured background with the code or markers on it.
	Image QRFrame(CQR& qr)
	{
		Image frame(Width, Height);
		// The fixed seed gives the same noise in every run, so results of different runs are for
		// the same picture.
		std::mt19937 random(5);
		for (uint32 y = 0; y < Height; ++y)
			for (uint32 x = 0; x < Width; ++x)
			{
				// The value stays between 150 and 150 + 59 + 15 = 224, so neither it nor the
				// subtractions below leave the range of a byte.
				const uint8 v = uint8(150 + (x + y) % 60 + (random() & 15));
				frame[y][x] = Color(v, uint8(v - 10), uint8(v - 20));
			}
		const Image code = qr.encodeText(u"https://example.org/flipdisc/board?seed=1234", QRMode::Binary, QRECLevel::M, none);
		const uint32 scale = 5, left = 180, top = 100;
		// Each pixel of the code becomes 5 x 5, with a light margin of 4 cells on every side. From
		// top = 100 there are 380 rows left, or 76 cells, so the code may be at most 68 pixels
		// high.
		for (uint32 y = 0; y < (code.height() + 8) * scale; ++y)
			for (uint32 x = 0; x < (code.width() + 8) * scale; ++x)
			{
				// Signed, because the margin lies at negative cells: x = 0 gives cx = -4, and x =
				// 20 gives cx = 0, the first column of the code.
				const int32 cx = int32(x / scale) - 4, cy = int32(y / scale) - 4;
				const bool inside = cx >= 0 && cy >= 0 && cx < int32(code.width()) && cy < int32(code.height());
				frame[top + y][left + x] = inside ? code[uint32(cy)][uint32(cx)] : Color(250, 250, 250);
			}
		return frame;
	}

	cv::Mat MarkerFrame()
	{
		cv::Mat frame(Height, Width, CV_8UC3);
		cv::randu(frame, cv::Scalar(140, 140, 140), cv::Scalar(200, 200, 200));
		const auto dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
		const int ids[] = { 3, 17, 42, 99 };
		for (int i = 0; i < 4; ++i)
		{
			cv::Mat marker, bgr;
			cv::aruco::drawMarker(dictionary, ids[i], 110, marker, 1);
			// The marker is drawn in one channel and the frame has three, so it is converted
			// before it can be copied in.
			cv::cvtColor(marker, bgr, cv::COLOR_GRAY2BGR);
			// White squares of 150 in a 2 x 2 grid leave 20 pixels around each 110-pixel marker,
			// so its black border stands out from the noise. The last one, i = 3, spans 360 to 510
			// across and 260 to 410 down, inside the frame.
			const cv::Rect at(40 + (i % 2) * 320, 40 + (i / 2) * 220, 150, 150);
			frame(at).setTo(cv::Scalar(255, 255, 255));
			bgr.copyTo(frame(cv::Rect(at.x + 20, at.y + 20, 110, 110)));
		}
		return frame;
	}

	// The mean time of one call: the clock is read only around the whole batch, so its cost and
	// resolution are spread over the iterations, which must be above 0.
	double SecondsOf(const std::function<void()>& work, int iterations)
	{
		const auto begin = std::chrono::steady_clock::now();
		for (int i = 0; i < iterations; ++i)
			work();
		return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / iterations;
	}

	// Takes a copy, so sorting leaves the caller's order alone. The list must not be empty; of 15
	// values it returns the one at index 7.
	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		return v[v.size() / 2];
	}

	void Compare(const char* name, const std::function<void()>& engine, const std::function<void()>& library)
	{
		constexpr int Pairs = 15, Iterations = 20;
		// One untimed call each, so that first-use costs such as allocating buffers stay out of
		// the samples.
		engine();
		library();
		std::vector<double> e, l;
		// Engine and library batches take turns, so a change in the machine's speed during the run
		// touches both. Each side gives 15 samples, each the mean of 20 calls.
		for (int i = 0; i < Pairs; ++i)
		{
			e.push_back(SecondsOf(engine, Iterations));
			l.push_back(SecondsOf(library, Iterations));
		}
		const double me = Median(e), ml = Median(l);
		// An engine median of 2.2 ms against 2.0 ms gives 1.1. The ratio is only printed; it does
		// not change the exit code.
		std::printf("%s: engine %.3f ms, library %.3f ms, ratio %.3f (target 1.1)\n", name, me * 1e3, ml * 1e3, me / ml);
	}
}

int main()
{
	CQR qr;
	if (!qr.init())
	{
		std::fprintf(stderr, "the QR encoder could not be loaded\n");
		return 1;
	}
	const Image qrFrame = QRFrame(qr);
	QRDecodeResult result;
	// Checked before timing, since a frame that does not decode would make the comparison
	// meaningless.
	if (!qr.decode(qrFrame, result))
	{
		std::fprintf(stderr, "the QR frame does not decode\n");
		return 1;
	}
	std::vector<uint8> grey(qrFrame.num_pixels());
	Compare("QR decode 640x480", [&] {
		QRDecodeResult r;
		benchmark::DoNotOptimize(qr.decode(qrFrame, r));
	}, [&] {
		// ReadBarcodes is handed a luminance image, so the conversion from colour is timed as part
		// of the library's side. The buffer is allocated once, outside the timing.
		for (std::size_t i = 0; i < grey.size(); ++i)
			grey[i] = uint8(qrFrame.data()[i].grayscale());
		ZXing::DecodeHints hints;
		hints.setFormats(ZXing::BarcodeFormat::QRCode);
		hints.setMaxNumberOfSymbols(1);
		auto found = ZXing::ReadBarcodes(ZXing::ImageView(grey.data(), Width, Height, ZXing::ImageFormat::Lum), hints);
		// Using the result keeps the compiler from dropping the work as unused.
		benchmark::DoNotOptimize(found.data());
	});

	// The engine's marker step: the frame copied out of the webcam, detected, turned into records.
	const cv::Mat markerFrame = MarkerFrame();
	MarkerDetector detector;
	if (!detector.load())
	{
		std::fprintf(stderr, "the vision module could not be loaded (run from the program's folder)\n");
		return 1;
	}
	detector.setLineRefinement();
	detector.setMinMaxSize(0.02f, 0.5f);
	const CameraParameters noCalibration;
	const auto dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_ARUCO_ORIGINAL);
	auto parameters = cv::aruco::DetectorParameters::create();
	parameters->cornerRefinementMethod = cv::aruco::CORNER_REFINE_CONTOUR;
	// OpenCV's rates are perimeters relative to the frame's longer side, here four times the 0.02
	// and 0.5 given to the detector. At 640 wide they allow 51.2 to 1280 pixels; a 110-pixel
	// marker has about 440.
	parameters->minMarkerPerimeterRate = 0.08;
	parameters->maxMarkerPerimeterRate = 2.0;
	// Kept outside the lambda so that copyTo can reuse its memory while size and type stay the
	// same.
	cv::Mat copy;
	Compare("Marker detection 640x480", [&] {
		markerFrame.copyTo(copy);
		const std::vector<DetectedMarker> markers = detector.detect(copy, noCalibration, 1.0f, true);
		std::vector<ARMarker> records;
		for (const DetectedMarker& m : markers)
			records.push_back(CAR::ToRecord(m, false, copy.cols));
		benchmark::DoNotOptimize(records.data());
	}, [&] {
		std::vector<std::vector<cv::Point2f>> corners;
		std::vector<int> ids;
		// Reads the frame directly, without the copy and the records, so the ratio includes what
		// those two steps cost the engine.
		cv::aruco::detectMarkers(markerFrame, dictionary, corners, ids, parameters);
		benchmark::DoNotOptimize(ids.data());
	});
	return 0;
}
