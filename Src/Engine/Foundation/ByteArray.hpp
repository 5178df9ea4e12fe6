#pragma once
#include <vector>
#include "Types.hpp"

namespace tvl
{
	// A growable array of bytes: the storage of memory readers and writers and the scratch buffer of codecs.
	// Constructing one with a count n gives n zero bytes.
	class ByteArray : public std::vector<uint8>
	{
	public:
		using std::vector<uint8>::vector;
		ByteArray() = default;
	};
}
