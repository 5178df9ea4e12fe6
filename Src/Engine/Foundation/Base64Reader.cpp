/*
 * Passes a memory reader's bytes to the pointer-and-size Encode; no bytes give empty text.
 */
#include "MemoryReader.hpp"
#include "String.hpp"

namespace tvl::Base64
{
	String Encode(const MemoryReader& reader)
	{
		const int64 size = reader.size();
		if (size <= 0) return {};
		return Encode(reader.data(), std::size_t(size));
	}
}
