// Loading a 10-minute stereo Ogg Vorbis file through Wave::Load against bare libvorbisfile decoding the same
// file into one buffer sized by ov_pcm_total, as the library's own users do. Runs alternate sides in pairs
// whose order turns each round; the samples of both sides are compared once. Prints the medians, min and max
// and the ratio of medians (engine / library); the target is 1.1.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include <vorbis/vorbisfile.h>
#include <Engine/Audio/Wave.hpp>
#include <Engine/Foundation/String.hpp>
#include "PeerBench.hpp"

using namespace tvl;

namespace
{
	constexpr uint32 Rate = 44100;
	constexpr double Seconds = 600.0;

	// Chords that move, with a little noise: material a music encoder spends its bits on.
	Wave Music()
	{
		Wave wave(std::size_t(Seconds * Rate), Rate);
		std::mt19937 rng(7);
		std::uniform_real_distribution<double> noise(-1.0, 1.0);
		constexpr double Pi = 3.14159265358979323846;
		for (std::size_t i = 0; i < wave.size(); ++i)
		{
			const double t = double(i) / Rate;
			const double root = 110.0 * std::pow(2.0, double((i / (Rate / 2)) % 12) / 12.0);
			const double v = 0.25 * std::sin(2 * Pi * root * t) + 0.15 * std::sin(2 * Pi * root * 1.5 * t)
				+ 0.1 * std::sin(2 * Pi * root * 2.52 * t) + 0.03 * noise(rng);
			const double pan = 0.5 + 0.4 * std::sin(2 * Pi * 0.1 * t);
			wave[i] = { int16(v * pan * 32767.0), int16(v * (1.0 - pan) * 32767.0) };
		}
		return wave;
	}

	struct Decoded
	{
		std::unique_ptr<char[]> bytes;
		std::size_t size = 0;
	};

	// libvorbisfile on its own: the whole stream into one buffer of ov_pcm_total frames, read as it comes.
	bool Library(const std::string& path, Decoded& out)
	{
		OggVorbis_File file;
		if (ov_fopen(path.c_str(), &file) != 0)
			return false;
		const vorbis_info* info = ov_info(&file, -1);
		const ogg_int64_t total = ov_pcm_total(&file, -1);
		if (!info || total < 0)
		{
			ov_clear(&file);
			return false;
		}
		const std::size_t capacity = std::size_t(total) * std::size_t(info->channels) * 2;
		out.bytes.reset(new char[capacity]);
		out.size = 0;
		int section = 0;
		while (out.size < capacity)
		{
			const long got = ov_read(&file, out.bytes.get() + out.size, int(std::min<std::size_t>(4096, capacity - out.size)), 0, 2, 1, &section);
			if (got <= 0)
				break;
			out.size += std::size_t(got);
		}
		ov_clear(&file);
		return out.size > 0;
	}

	template <class F>
	double Milliseconds(F&& f)
	{
		const auto start = std::chrono::steady_clock::now();
		if (!f())
			return -1;
		return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
	}
}

// Usage: OggDecodeBench [pairs] [file.ogg] (default 7 pairs; without a file one is encoded in the temporary folder).
int main(int argc, char** argv)
{
	const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
	std::string path = argc > 2 ? argv[2] : (std::filesystem::temp_directory_path() / "tovel-ogg-bench.ogg").string();
	std::error_code ec;
	if (argc <= 2 || !std::filesystem::exists(path, ec))
	{
		std::printf("encoding %.0f s of stereo at %u Hz into %s\n", Seconds, Rate, path.c_str());
		if (!Music().save(Unicode::FromUTF8(path)))
		{
			std::fprintf(stderr, "the Ogg file could not be written\n");
			return 1;
		}
	}
	const String enginePath = Unicode::FromUTF8(path);

	// The same samples on both sides, or the comparison means nothing.
	Decoded reference;
	const Wave loaded = Wave::Load(enginePath);
	if (!Library(path, reference) || loaded.isEmpty() || loaded.size() * 4 != reference.size
		|| std::memcmp(loaded.data(), reference.bytes.get(), reference.size) != 0)
	{
		std::fprintf(stderr, "the engine's samples differ from the library's (%zu frames against %zu)\n", loaded.size(), reference.size / 4);
		return 1;
	}
	std::printf("%s: %lld bytes, %zu frames at %u Hz, %d pairs\n", path.c_str(), (long long)std::filesystem::file_size(path, ec),
		loaded.size(), loaded.samplingRate(), pairs);

	const std::function<bool()> sides[2] = {
		[&] { return Wave::Load(enginePath).size() == loaded.size(); },
		[&] {
			Decoded d;
			return Library(path, d) && d.size == reference.size;
		},
	};
	std::vector<double> times[2];
	for (int round = 0; round < pairs; ++round)
		for (int k = 0; k < 2; ++k)
		{
			const int side = (round + k) % 2;
			const double ms = Milliseconds(sides[side]);
			if (ms < 0)
			{
				std::fprintf(stderr, "the %s decode failed\n", side == 0 ? "engine" : "library");
				return 1;
			}
			times[side].push_back(ms);
		}
	const char* names[2] = { "Wave::Load", "libvorbisfile" };
	for (int side = 0; side < 2; ++side)
		std::printf("%-13s median %8.1f ms  min %8.1f  max %8.1f\n", names[side], peerbench::Median(times[side]),
			*std::min_element(times[side].begin(), times[side].end()), *std::max_element(times[side].begin(), times[side].end()));
	std::printf("ratio of medians, engine / library: %.3f (target 1.1)\n", peerbench::Median(times[0]) / peerbench::Median(times[1]));
	return 0;
}
