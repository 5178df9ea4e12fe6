#pragma once
#include "Types.hpp"

namespace tvl
{
	// How a file writer opens its file.
	enum class OpenMode : int32
	{
		Trunc = 0,  // create the file or empty an existing one
		Append = 1, // open or create, then move to the end
	};

	// A positioned byte sink: files and memory buffers.
	class IWriter
	{
	public:
		virtual ~IWriter() = default;

		virtual bool isOpened() const = 0;
		virtual int64 size() const = 0;
		virtual int64 getPos() const = 0;
		virtual bool setPos(int64 pos) = 0;
		virtual uint32 write(const void* buffer, uint32 size) = 0;
	};
}
