#pragma once
#include <cstddef>
#include <cstdint>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Foundation/String.hpp>
#include <Engine/Image/Image.hpp>

// What the fuzz targets share. A target defines
//   extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
// and returns 0; a broken promise of the parser (a wrong size, a bad state) ends in Require.
namespace tvl::fuzz
{
	// The input as a file, for parsers that open a path: one file per process, rewritten each run.
	String WriteInput(const std::uint8_t* data, std::size_t size, const char* name = "input");

	inline MemoryReader Reader(const std::uint8_t* data, std::size_t size)
	{
		return MemoryReader(data, static_cast<int64>(size));
	}

	// Aborts, so the fuzzer keeps the input, when a parser breaks what it promises.
	void Require(bool condition, const char* what);

	// A decoded picture is empty or whole: its sides within the limit and every pixel there.
	void CheckImage(const Image& image);
}
