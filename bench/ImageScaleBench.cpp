// Image's scaling steps against the vision library's own calls on the same pixels: downsampleHalf of a 1920 x 1080
// picture against cv::resize (bilinear) to 960 x 540, cubic upscaling of 960 x 540 to 1920 x 1080 through
// Image::scaled against cv::resize, and swapRB of 1920 x 1080 in place against cv::cvtColor in place. Each result is
// new, as the engine's is. Both sides run on the vision library's threads (its number by default, or as given).
// Rounds alternate the sides; prints both medians, their ratio, and how the outputs compare.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <Engine/Image/Image.hpp>
#include <Platform/Memory/Heap.hpp>
#include "PeerBench.hpp"

using namespace tvl;

namespace
{
	// Photo-like: smooth gradients with some noise and hard edges, translucent in places.
	Image Picture(uint32 w, uint32 h)
	{
		Image image = Image::ForOverwrite(w, h);
		std::mt19937 random(11);
		for (uint32 y = 0; y < h; ++y)
			for (uint32 x = 0; x < w; ++x)
			{
				const uint32 n = random() & 15;
				const bool edge = ((x / 97) + (y / 61)) % 3 == 0;
				image[y][x] = Color(uint8((x * 255) / w + n), uint8(edge ? 240 - n : (y * 200) / h + n), uint8((x + y) % 256),
					uint8(edge ? 255 : 128 + (x % 128)));
			}
		return image;
	}

	cv::Mat Header(const Image& image)
	{
		return cv::Mat(int(image.height()), int(image.width()), CV_8UC4, const_cast<uint8*>(image.dataAsUint8()));
	}

	double MillisecondsOf(const std::function<void()>& work, int iterations)
	{
		const auto begin = std::chrono::steady_clock::now();
		for (int i = 0; i < iterations; ++i)
			work();
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count() / iterations;
	}

	void Compare(const char* name, int rounds, const std::function<void()>& engine, const std::function<void()>& library)
	{
		constexpr int Iterations = 10;
		engine();
		library();
		std::vector<double> e, l;
		for (int round = 0; round < rounds; ++round)
			for (int k = 0; k < 2; ++k)
			{
				if ((round + k) % 2 == 0)
					e.push_back(MillisecondsOf(engine, Iterations));
				else
					l.push_back(MillisecondsOf(library, Iterations));
			}
		const double me = peerbench::Median(e), ml = peerbench::Median(l);
		std::printf("%-44s engine %7.3f ms  OpenCV %7.3f ms  ratio %5.2f\n", name, me, ml, me / ml);
	}

	// The largest channel difference and the PSNR of two pictures of the same size.
	void Difference(const char* name, const uint8* a, const uint8* b, std::size_t bytes)
	{
		int largest = 0;
		double squares = 0;
		for (std::size_t i = 0; i < bytes; ++i)
		{
			const int d = std::abs(int(a[i]) - int(b[i]));
			largest = std::max(largest, d);
			squares += double(d) * d;
		}
		if (largest == 0)
			std::printf("  %s: the same bytes\n", name);
		else
			std::printf("  %s: largest difference %d, PSNR %.1f dB\n", name, largest, 10.0 * std::log10(255.0 * 255.0 * double(bytes) / squares));
	}
}

// Usage: ImageScaleBench [rounds] [threads] (default 15 rounds, the library's own number of threads).
int main(int argc, char** argv)
{
	// As the engine's entry point does.
	platform::KeepHeapStable();
	const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
	if (argc > 2)
		cv::setNumThreads(std::max(1, std::atoi(argv[2])));
	std::printf("%d rounds, %d threads\n", rounds, cv::getNumThreads());
	const Image large = Picture(1920, 1080);
	const Image small = Picture(960, 540);

	Image half;
	cv::Mat halfCV;
	Compare("downsampleHalf 1920x1080 -> 960x540", rounds, [&] { half = large.downsampleHalf(); },
		[&] {
			cv::Mat out;
			cv::resize(Header(large), out, cv::Size(960, 540), 0, 0, cv::INTER_LINEAR);
			halfCV = out;
		});
	Difference("engine against OpenCV", half.dataAsUint8(), halfCV.data, half.size_bytes());

	Image up;
	cv::Mat upCV;
	Compare("cubic 960x540 -> 1920x1080", rounds, [&] { up = small.scaled(1920, 1080, Interpolation::Cubic); },
		[&] {
			cv::Mat out;
			cv::resize(Header(small), out, cv::Size(1920, 1080), 0, 0, cv::INTER_CUBIC);
			upCV = out;
		});
	Difference("engine against OpenCV", up.dataAsUint8(), upCV.data, up.size_bytes());

	Image swapped = large;
	cv::Mat swappedCV = Header(large).clone();
	int swaps[2] = { 0, 0 };
	Compare("swapRB 1920x1080 in place", rounds, [&] { swapped.swapRB(); ++swaps[0]; },
		[&] { cv::cvtColor(swappedCV, swappedCV, cv::COLOR_RGBA2BGRA); ++swaps[1]; });
	// Both sides swapped the same number of times, or one more swap evens them.
	if (swaps[0] % 2 != swaps[1] % 2)
		swapped.swapRB();
	Difference("engine against OpenCV", swapped.dataAsUint8(), swappedCV.data, swapped.size_bytes());
	std::printf("target: downsampleHalf within 1.5\n");
	return 0;
}
