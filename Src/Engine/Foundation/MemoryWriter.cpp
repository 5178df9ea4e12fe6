/*
 * Collects bytes in a growing array at a position kept between 0 and the size, then hands the
 * whole array over to a reader. Retrieving leaves the writer empty and ready for new data.
 */
#include "MemoryWriter.hpp"
#include <algorithm>
#include <cstring>
#include <new>
#include "Allocation.hpp"

namespace tvl
{
	class MemoryWriter::CMemoryWriter
	{
	public:
		ByteArray data;
		int64 pos = 0;
	};

	// Without memory for its state a writer takes nothing.
	MemoryWriter::MemoryWriter()
		: pImpl(detail::TryMakeShared<CMemoryWriter>())
	{
	}

	MemoryReader MemoryWriter::retrieve()
	{
		if (!pImpl)
			return MemoryReader();
		MemoryReader reader(std::move(pImpl->data));
		// Gives size 0 whatever the move left behind, to match position 0.
		pImpl->data = ByteArray();
		pImpl->pos = 0;
		return reader;
	}

	int64 MemoryWriter::size() const
	{
		return pImpl ? static_cast<int64>(pImpl->data.size()) : 0;
	}

	int64 MemoryWriter::getPos() const
	{
		return pImpl ? pImpl->pos : 0;
	}

	bool MemoryWriter::setPos(int64 pos)
	{
		if (!pImpl || pos < 0 || pos > size())
			return false;
		pImpl->pos = pos;
		return true;
	}

	uint32 MemoryWriter::write(const void* buffer, uint32 size)
	{
		if (!pImpl)
			return 0;
		CMemoryWriter& w = *pImpl;
		if (!buffer || size == 0 || w.pos < 0 || w.pos > this->size())
			return 0;
		const auto* bytes = static_cast<const uint8*>(buffer);
		const auto at = static_cast<std::size_t>(w.pos);
		try
		{
			// With 10 bytes held, writing 5 at 8 grows the array to 13, while writing 5 at 2 keeps
			// it at 10.
			if (at == w.data.size())
			{
				w.data.insert(w.data.end(), bytes, bytes + size);
			}
			else
			{
				// An overwrite keeps the bytes after the written range, as a file would.
				w.data.resize(std::max(w.data.size(), at + size));
				std::memcpy(w.data.data() + at, bytes, size);
			}
		}
		catch (const std::bad_alloc&)
		{
			// The position moves only after the bytes are stored, so a failed write leaves it in
			// place.
			return 0;
		}
		w.pos += size;
		return size;
	}
}
