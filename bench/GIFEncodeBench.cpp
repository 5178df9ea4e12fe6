// A 1024 x 768 frame quantised to 256 colours and written as a GIF into memory: the engine's GIFEncoder (a
// still: begin, one writeFrame, end) against giflib's GifQuantizeBuffer and EGifPutLine on the same pixels.
// Rounds alternate the sides; prints both medians, the ratio of medians and each file's PSNR against the
// source, read back through giflib.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>
#include <gif_lib.h>
#include <Engine/Foundation/MemoryWriter.hpp>
#include <Engine/Image/GIFEncoder.hpp>
#include <Engine/Image/Image.hpp>
#include <Platform/Memory/Heap.hpp>
#include "PeerBench.hpp"

using namespace tvl;

namespace
{
	constexpr uint32 Width = 1024, Height = 768;

	// A screen-like picture: smooth gradients, soft-edged discs of many colours and a little noise.
	Image Frame()
	{
		Image image(Width, Height);
		for (uint32 y = 0; y < Height; ++y)
			for (uint32 x = 0; x < Width; ++x)
				image[y][x] = Color(uint8(128 + 100 * std::sin(x * 0.006 + y * 0.002)), uint8(128 + 100 * std::sin(y * 0.008 + 1.0)),
					uint8(128 + 100 * std::cos((x + y) * 0.004)), 255);
		std::mt19937 rng(11);
		for (int disc = 0; disc < 160; ++disc)
		{
			const double cx = rng() % Width, cy = rng() % Height, r = 10 + rng() % 70;
			const uint8 c[3] = { uint8(rng()), uint8(rng()), uint8(rng()) };
			for (int y = std::max(0, int(cy - r - 2)); y < std::min(int(Height), int(cy + r + 2)); ++y)
				for (int x = std::max(0, int(cx - r - 2)); x < std::min(int(Width), int(cx + r + 2)); ++x)
				{
					const double a = std::clamp(r - std::hypot(x - cx, y - cy), 0.0, 1.0);
					Color& p = image[y][x];
					p.r = uint8(p.r + (c[0] - p.r) * a);
					p.g = uint8(p.g + (c[1] - p.g) * a);
					p.b = uint8(p.b + (c[2] - p.b) * a);
				}
		}
		for (Color& p : image)
		{
			const int n = int(rng() % 7) - 3;
			p.r = uint8(std::clamp(p.r + n, 0, 255));
			p.g = uint8(std::clamp(p.g + n, 0, 255));
			p.b = uint8(std::clamp(p.b + n, 0, 255));
		}
		return image;
	}

	std::vector<uint8> EngineEncode(const Image& image)
	{
		MemoryWriter writer;
		GIFEncoder encoder(&writer);
		if (!encoder.begin(Width, Height, 0, 8, false) || !encoder.writeFrame(image.dataAsUint8(), Width, Height, 0, 1, 8, false) ||
			!encoder.end())
			return {};
		const MemoryReader bytes = writer.retrieve();
		return std::vector<uint8>(bytes.data(), bytes.data() + bytes.size());
	}

	int Append(GifFileType* gif, const GifByteType* data, int n)
	{
		auto* out = static_cast<std::vector<uint8>*>(gif->UserData);
		out->insert(out->end(), data, data + n);
		return n;
	}

	// What a program would call giflib with: the channels split out, quantised, written line by line.
	std::vector<uint8> GiflibEncode(const Image& image)
	{
		const std::size_t count = image.num_pixels();
		std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
		for (std::size_t i = 0; i < count; ++i)
		{
			red[i] = image.data()[i].r;
			green[i] = image.data()[i].g;
			blue[i] = image.data()[i].b;
		}
		int colours = 256;
		GifColorType palette[256]{};
		if (GifQuantizeBuffer(Width, Height, &colours, red.data(), green.data(), blue.data(), indices.data(), palette) != GIF_OK)
			return {};
		std::vector<uint8> out;
		int error = 0;
		GifFileType* gif = EGifOpen(&out, Append, &error);
		if (!gif)
			return {};
		ColorMapObject* map = GifMakeMapObject(256, palette);
		bool ok = map && EGifPutScreenDesc(gif, Width, Height, 8, 0, nullptr) == GIF_OK &&
			EGifPutImageDesc(gif, 0, 0, Width, Height, false, map) == GIF_OK;
		for (uint32 y = 0; ok && y < Height; ++y)
			ok = EGifPutLine(gif, indices.data() + std::size_t(y) * Width, Width) == GIF_OK;
		GifFreeMapObject(map);
		if (EGifCloseFile(gif, &error) != GIF_OK || !ok)
			return {};
		return out;
	}

	struct Source
	{
		const std::vector<uint8>* bytes;
		std::size_t pos = 0;
	};

	int Read(GifFileType* gif, GifByteType* out, int n)
	{
		auto* s = static_cast<Source*>(gif->UserData);
		const std::size_t k = std::min<std::size_t>(std::size_t(n), s->bytes->size() - s->pos);
		std::memcpy(out, s->bytes->data() + s->pos, k);
		s->pos += k;
		return int(k);
	}

	// The file's first frame against the source's colours, in dB; negative when giflib cannot read the file.
	double PSNR(const std::vector<uint8>& file, const Image& image)
	{
		Source source{ &file };
		int error = 0;
		GifFileType* gif = DGifOpen(&source, Read, &error);
		if (!gif)
			return -1;
		double psnr = -1;
		if (DGifSlurp(gif) == GIF_OK && gif->ImageCount >= 1)
		{
			const SavedImage& frame = gif->SavedImages[0];
			const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
			double sum = 0;
			for (std::size_t i = 0; i < image.num_pixels(); ++i)
			{
				const GifColorType c = map->Colors[frame.RasterBits[i]];
				const Color p = image.data()[i];
				sum += double(c.Red - p.r) * (c.Red - p.r) + double(c.Green - p.g) * (c.Green - p.g) + double(c.Blue - p.b) * (c.Blue - p.b);
			}
			const double mse = sum / (3.0 * double(image.num_pixels()));
			psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
		}
		DGifCloseFile(gif, &error);
		return psnr;
	}
}

// Usage: GIFEncodeBench [rounds] (default 7).
int main(int argc, char** argv)
{
	// As the engine's entry point does; GLIBC_TUNABLES set in the environment is left to rule instead.
	platform::KeepHeapStable();
	const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
	const Image image = Frame();
	std::vector<double> times[2];
	std::vector<uint8> files[2];
	for (int round = 0; round <= rounds; ++round)
		for (int k = 0; k < 2; ++k)
		{
			const int side = (round + k) % 2;
			const auto start = std::chrono::steady_clock::now();
			files[side] = side == 0 ? EngineEncode(image) : GiflibEncode(image);
			const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
			if (files[side].empty())
			{
				std::fprintf(stderr, "the %s encode failed\n", side == 0 ? "engine" : "giflib");
				return 1;
			}
			// The first round warms both sides up.
			if (round > 0)
				times[side].push_back(ms);
		}
	const double engine = peerbench::Median(times[0]), giflib = peerbench::Median(times[1]);
	std::printf("%u x %u, 256 colours, %d rounds\n", Width, Height, rounds);
	std::printf("engine GIFEncoder  %8.2f ms  %8zu bytes  PSNR %5.2f dB\n", engine, files[0].size(), PSNR(files[0], image));
	std::printf("giflib             %8.2f ms  %8zu bytes  PSNR %5.2f dB\n", giflib, files[1].size(), PSNR(files[1], image));
	std::printf("engine / giflib    %8.2f (target 2.0)\n", engine / giflib);
	return 0;
}
