#pragma once
#include "Types.hpp"

namespace tvl
{
	// A positioned byte source: files, memory buffers and archive entries.
	// Sizes and positions are signed 64-bit byte counts; a negative count reads nothing.
	class IReader
	{
	public:
		virtual ~IReader() = default;

		virtual bool isOpened() const = 0;
		virtual int64 size() const = 0;
		virtual int64 getPos() const = 0;
		virtual bool setPos(int64 pos) = 0;
		virtual int64 skip(int64 offset) = 0;

		// Reads at pos; file and memory readers leave the position after the bytes read.
		virtual int64 read(void* buffer, int64 pos, int64 size) = 0;
		// Reads at the current position and advances it.
		virtual int64 read(void* buffer, int64 size) = 0;

		virtual bool supportsLookahead() const = 0;
		// Reads without moving the position.
		virtual int64 lookahead(void* buffer, int64 pos, int64 size) const = 0;
		virtual int64 lookahead(void* buffer, int64 size) const = 0;
	};
}
