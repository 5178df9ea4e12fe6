#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include "IReader.hpp"

namespace tvl
{
	// What the C decoders' read and seek callbacks do on a reader, in one place.

	// Reads at most `count` bytes at the position, never past the end; the bytes read.
	inline int64 ReadForCallback(IReader& reader, void* buffer, uint64 count)
	{
		const int64 left = std::max<int64>(0, reader.size() - reader.getPos());
		const int64 n = int64(std::min<uint64>(count, uint64(left)));
		return n > 0 ? reader.read(buffer, n) : 0;
	}

	// fseek's rules: origin SEEK_SET, SEEK_CUR or SEEK_END plus the offset. The new position, or -1
	// with the reader where it was for an unknown origin or a target outside the data.
	inline int64 SeekForCallback(IReader& reader, int64 offset, int origin)
	{
		int64 base;
		switch (origin)
		{
		case SEEK_SET: base = 0; break;
		case SEEK_CUR: base = reader.getPos(); break;
		case SEEK_END: base = reader.size(); break;
		default: return -1;
		}
		if ((offset > 0 && base > INT64_MAX - offset) || (offset < 0 && base < INT64_MIN - offset))
			return -1;
		const int64 target = base + offset;
		if (target < 0 || target > reader.size() || !reader.setPos(target))
			return -1;
		return target;
	}
}
