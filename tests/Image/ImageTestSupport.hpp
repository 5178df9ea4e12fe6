#pragma once
#include <stdlib.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Foundation/MemoryWriter.hpp>
#include <Engine/Foundation/String.hpp>
#include <Engine/Image/Image.hpp>
#include "support/TestSupport.hpp"

namespace tvl::test
{
	using Bytes = std::vector<uint8>;

	inline MemoryReader ReaderOf(const Bytes& bytes) { return MemoryReader(bytes.data(), static_cast<int64>(bytes.size())); }

	inline Bytes BytesOf(const MemoryReader& reader)
	{
		return reader.size() > 0 ? Bytes(reader.data(), reader.data() + reader.size()) : Bytes();
	}

	// A field of a file rewritten in place.
	inline void PutLE16(Bytes& b, std::size_t at, uint32 v) { b[at] = uint8(v); b[at + 1] = uint8(v >> 8); }
	inline void PutLE32(Bytes& b, std::size_t at, uint32 v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8(v >> (8 * i)); }
	inline void PutBE16(Bytes& b, std::size_t at, uint32 v) { b[at] = uint8(v >> 8); b[at + 1] = uint8(v); }
	inline void PutBE32(Bytes& b, std::size_t at, uint32 v) { for (int i = 0; i < 4; ++i) b[at + i] = uint8(v >> (24 - 8 * i)); }

	// Encodes through a memory writer; empty when the encoder failed.
	inline Bytes Encode(const std::function<bool(IWriter&)>& encoder)
	{
		MemoryWriter writer;
		if (!encoder(writer))
			return {};
		return BytesOf(writer.retrieve());
	}

	// A deterministic picture with every channel varying, alpha included when asked.
	inline Image Pattern(uint32 w, uint32 h, bool withAlpha, uint32 seed = 1)
	{
		Image image(w, h);
		std::mt19937 rng(seed);
		for (uint32 y = 0; y < h; ++y)
			for (uint32 x = 0; x < w; ++x)
				image[y][x] = Color(uint8(x * 255 / std::max<uint32>(w - 1, 1)), uint8(y * 255 / std::max<uint32>(h - 1, 1)),
					uint8((x + y) * 255 / (w + h)), withAlpha ? uint8(rng() & 0xFF) : uint8(255));
		return image;
	}

	inline bool SamePixels(const Image& a, const Image& b)
	{
		return a.width() == b.width() && a.height() == b.height() && std::equal(a.begin(), a.end(), b.begin());
	}

	// Largest per-channel difference of the colour channels.
	inline int MaxColourDifference(const Image& a, const Image& b)
	{
		int worst = 0;
		for (std::size_t i = 0; i < a.num_pixels() && i < b.num_pixels(); ++i)
		{
			const Color p = a.data()[i], q = b.data()[i];
			worst = std::max({ worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b) });
		}
		return worst;
	}

	// Runs a Debian tool with fixed arguments; false when it is missing or failed.
	inline bool RunTool(const std::string& command)
	{
		return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
	}

	inline bool HaveTool(const std::string& name) { return RunTool("command -v " + name); }
}
