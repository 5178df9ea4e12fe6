// Decoding a 2048 x 2048 PNG and JPEG through Image against the bare library call on the same bytes.
// Both sides decode into a freshly allocated picture they write whole, in pairs whose order turns each
// round. Prints the medians, min and max and the ratio of medians (engine / library); the target is 1.1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>
#include <png.h>
#include <turbojpeg.h>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Image/ImageCodec.hpp>

using namespace tvl;

namespace
{
	constexpr uint32 Side = 2048;
	// Four bytes a pixel (RGBA): 2048 * 2048 * 4 = 16,777,216 bytes.
	constexpr std::size_t PixelBytes = std::size_t(Side) * Side * 4;

	// Gradients with 0-7 of noise on red. Near the right edge red can wrap: at x = 2047, 255 + 7 =
	// 262 is stored as 6. The fixed seed gives the same picture in every run.
	Image Source()
	{
		Image img(Side, Side);
		std::mt19937 rng(3);
		for (uint32 y = 0; y < Side; ++y)
			for (uint32 x = 0; x < Side; ++x)
				img[y][x] = Color(uint8(x / 8 + (rng() & 7)), uint8(y / 8), uint8((x + y) / 16), 255);
		return img;
	}

	std::vector<uint8> Bytes(const MemoryReader& r) { return std::vector<uint8>(r.data(), r.data() + r.size()); }

	// Left uninitialised, as the engine's decoders leave a picture they are about to write whole.
	std::unique_ptr<uint8[]> FreshPixels() { return std::unique_ptr<uint8[]>(new uint8[PixelBytes]); }

	// Each decoder stores its last pixel byte here; the volatile write keeps the compiler from
	// treating the decoded pixels as unused.
	volatile uint8 g_sink;

	// Success is judged by the width alone. The picture is also freed before this returns, so Time
	// counts that too, as it does for the library side.
	bool EnginePNG(const std::vector<uint8>& bytes)
	{
		MemoryReader reader(bytes.data(), static_cast<int64>(bytes.size()));
		const Image image(reader, ImageFormat::PNG);
		g_sink = image.isEmpty() ? 0 : image.dataAsUint8()[PixelBytes - 1];
		return image.width() == Side;
	}

	bool LibraryPNG(const std::vector<uint8>& bytes)
	{
		png_image image{};
		// libpng's simplified API wants a zeroed struct with its version set before the first read
		// call.
		image.version = PNG_IMAGE_VERSION;
		if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
			return false;
		// Set after the header is read, because that call fills in the file's own format; the
		// finishing call then converts to RGBA.
		image.format = PNG_FORMAT_RGBA;
		const auto pixels = FreshPixels();
		const bool ok = png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr) != 0;
		g_sink = pixels[PixelBytes - 1];
		return ok;
	}

	bool EngineJPEG(const std::vector<uint8>& bytes)
	{
		MemoryReader reader(bytes.data(), static_cast<int64>(bytes.size()));
		const Image image(reader, ImageFormat::JPEG);
		g_sink = image.isEmpty() ? 0 : image.dataAsUint8()[PixelBytes - 1];
		return image.width() == Side;
	}

	bool LibraryJPEG(const std::vector<uint8>& bytes)
	{
		// Made once, on the warm-up call in Compare, so its set-up stays out of the measured
		// rounds.
		static const tjhandle handle = tjInitDecompress();
		int w = 0, h = 0, sub = 0, cs = 0;
		if (tjDecompressHeader3(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), &w, &h, &sub, &cs) != 0)
			return false;
		// Holds exactly Side x Side pixels, while the decode below goes by the header's w and h,
		// so the JPEG must have that size.
		const auto pixels = FreshPixels();
		const bool ok = tjDecompress2(handle, bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.get(), w, w * 4, h, TJPF_RGBA, 0) == 0;
		g_sink = pixels[PixelBytes - 1];
		return ok;
	}

	double Median(std::vector<double> v)
	{
		// Sorts its own copy, so the caller's times keep their order. The list must not be empty;
		// an even count averages the middle two.
		std::sort(v.begin(), v.end());
		return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
	}

	using Decode = std::function<bool(const std::vector<uint8>&)>;

	// Milliseconds of one decode, or a negative value when it failed.
	double Time(const Decode& decode, const std::vector<uint8>& bytes)
	{
		const auto start = std::chrono::steady_clock::now();
		const bool ok = decode(bytes);
		const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
		return ok ? took.count() : -1;
	}

	bool Compare(const char* what, const Decode& engine, const Decode& library, const std::vector<uint8>& bytes, int pairs)
	{
		std::vector<double> times[2];
		// Untimed warm-up of both sides; a failure here goes unnoticed until the rounds below
		// repeat the decode.
		Time(engine, bytes);
		Time(library, bytes);
		for (int round = 0; round < pairs; ++round)
			for (int k = 0; k < 2; ++k)
			{
				// Round 0 runs engine then library, round 1 library then engine, so neither side
				// always goes first.
				const int side = (round + k) % 2;
				const double ms = Time(side == 0 ? engine : library, bytes);
				if (ms < 0)
				{
					std::fprintf(stderr, "%s: the %s decode failed\n", what, side == 0 ? "engine" : "library");
					return false;
				}
				times[side].push_back(ms);
			}
		for (int side = 0; side < 2; ++side)
			std::printf("%s %-7s median %7.2f ms  min %7.2f  max %7.2f\n", what, side == 0 ? "engine" : "library", Median(times[side]),
				*std::min_element(times[side].begin(), times[side].end()), *std::max_element(times[side].begin(), times[side].end()));
		std::printf("%s ratio of medians, engine / library: %.3f (target 1.1)\n", what, Median(times[0]) / Median(times[1]));
		return true;
	}
}

// Usage: ImageDecodeBench [pairs] (default 15).
int main(int argc, char** argv)
{
	// Text that is not a number reads as 0 and is raised to 1, so Median has at least one time.
	const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
	const Image source = Source();
	const std::vector<uint8> png = Bytes(source.encodePNG()), jpeg = Bytes(source.encodeJPEG(90));
	std::printf("%u x %u, %d pairs; PNG %zu bytes, JPEG %zu bytes\n", Side, Side, pairs, png.size(), jpeg.size());
	// A failed PNG comparison skips the JPEG one and makes the exit code 1; missing the target
	// ratio does not.
	const bool ok = Compare("PNG ", EnginePNG, LibraryPNG, png, pairs) && Compare("JPEG", EngineJPEG, LibraryJPEG, jpeg, pairs);
	return ok ? 0 : 1;
}
