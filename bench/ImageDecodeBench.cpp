// Decoding a 2048 x 2048 PNG and JPEG through Image against the bare library call on the same
// bytes. The ratios (engine time / library time) are printed at the end; the target is 1.1.
#include <map>
#include <random>
#include <string>
#include <vector>
#include <benchmark/benchmark.h>
#include <png.h>
#include <turbojpeg.h>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Image/ImageCodec.hpp>

using namespace tvl;

namespace
{
	constexpr uint32 Side = 2048;

	const Image& Source()
	{
		static const Image image = [] {
			Image img(Side, Side);
			std::mt19937 rng(3);
			for (uint32 y = 0; y < Side; ++y)
				for (uint32 x = 0; x < Side; ++x)
					img[y][x] = Color(uint8(x / 8 + (rng() & 7)), uint8(y / 8), uint8((x + y) / 16), 255);
			return img;
		}();
		return image;
	}

	const std::vector<uint8>& Encoded(bool png)
	{
		static const std::vector<uint8> pngBytes = [] { MemoryReader r = Source().encodePNG(); return std::vector<uint8>(r.data(), r.data() + r.size()); }();
		static const std::vector<uint8> jpegBytes = [] { MemoryReader r = Source().encodeJPEG(90); return std::vector<uint8>(r.data(), r.data() + r.size()); }();
		return png ? pngBytes : jpegBytes;
	}

	void BM_ImagePNG(benchmark::State& state)
	{
		const std::vector<uint8>& bytes = Encoded(true);
		for (auto _ : state)
		{
			MemoryReader reader(bytes.data(), static_cast<int64>(bytes.size()));
			Image image(reader, ImageFormat::PNG);
			benchmark::DoNotOptimize(image.data());
		}
	}

	void BM_LibraryPNG(benchmark::State& state)
	{
		const std::vector<uint8>& bytes = Encoded(true);
		std::vector<uint8> pixels(std::size_t(Side) * Side * 4);
		for (auto _ : state)
		{
			png_image image{};
			image.version = PNG_IMAGE_VERSION;
			png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
			image.format = PNG_FORMAT_RGBA;
			png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
			benchmark::DoNotOptimize(pixels.data());
		}
	}

	void BM_ImageJPEG(benchmark::State& state)
	{
		const std::vector<uint8>& bytes = Encoded(false);
		for (auto _ : state)
		{
			MemoryReader reader(bytes.data(), static_cast<int64>(bytes.size()));
			Image image(reader, ImageFormat::JPEG);
			benchmark::DoNotOptimize(image.data());
		}
	}

	void BM_LibraryJPEG(benchmark::State& state)
	{
		const std::vector<uint8>& bytes = Encoded(false);
		std::vector<uint8> pixels(std::size_t(Side) * Side * 4);
		tjhandle handle = tjInitDecompress();
		for (auto _ : state)
		{
			int w = 0, h = 0, sub = 0, cs = 0;
			tjDecompressHeader3(handle, bytes.data(), bytes.size(), &w, &h, &sub, &cs);
			tjDecompress2(handle, bytes.data(), bytes.size(), pixels.data(), w, w * 4, h, TJPF_RGBA, 0);
			benchmark::DoNotOptimize(pixels.data());
		}
		tjDestroy(handle);
	}

	// Keeps the mean time of each run so the ratios can be printed after the table.
	class RatioReporter : public benchmark::ConsoleReporter
	{
	public:
		void ReportRuns(const std::vector<Run>& runs) override
		{
			for (const Run& run : runs)
				if (run.run_type == Run::RT_Iteration && run.iterations > 0)
					times[run.benchmark_name()] = run.GetAdjustedRealTime();
			ConsoleReporter::ReportRuns(runs);
		}
		std::map<std::string, double> times;
	};
}

BENCHMARK(BM_ImagePNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryPNG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageJPEG)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryJPEG)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Encoded(true);
	Encoded(false);
	RatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	auto ratio = [&](const char* engine, const char* library) {
		const auto e = reporter.times.find(engine), l = reporter.times.find(library);
		if (e != reporter.times.end() && l != reporter.times.end() && l->second > 0)
			std::printf("%s / %s = %.3f (target 1.1)\n", engine, library, e->second / l->second);
	};
	ratio("BM_ImagePNG", "BM_LibraryPNG");
	ratio("BM_ImageJPEG", "BM_LibraryJPEG");
	benchmark::Shutdown();
	return 0;
}
