/*
 * Serves reads from an owned byte array through a current position. Reads and lookaheads share one
 * bounded copy that reports how many bytes it delivered; reads then advance the position by that
 * number, while lookaheads leave it alone. Contents arrive through assign(), which also opens the
 * reader. Setting a position is range-checked but skipping is not, so the copy itself must reject
 * positions outside the data.
 */
#include "MemoryReader.hpp"
#include <algorithm>
#include <cstring>
#include <new>
#include <limits>
#include "Allocation.hpp"

namespace tvl
{
	class MemoryReader::CMemoryReader
	{
	public:
		ByteArray data;
		int64 pos = 0;
		bool opened = false;

		int64 count() const { return static_cast<int64>(data.size()); }

		int64 copyAt(void* buffer, int64 at, int64 size) const
		{
			// Positions past the end or before the start copy nothing.
			if (!buffer || at < 0 || size <= 0 || at >= count())
				return 0;
			// Shortens a read that crosses the end: 5 bytes asked for at 8 of 10 gives 2.
			const int64 n = std::min(size, count() - at);
			std::memcpy(buffer, data.data() + at, static_cast<std::size_t>(n));
			return n;
		}
	};

	namespace
	{
		// The limits are tested before adding because signed overflow is undefined; a sum out of
		// range stops at the limit.
		int64 SaturatingAdd(int64 a, int64 b)
		{
			if (b > 0 && a > std::numeric_limits<int64>::max() - b)
				return std::numeric_limits<int64>::max();
			if (b < 0 && a < std::numeric_limits<int64>::min() - b)
				return std::numeric_limits<int64>::min();
			return a + b;
		}
	}

	// Without memory for its state a reader is closed and empty.
	MemoryReader::MemoryReader()
		: pImpl(detail::TryMakeShared<CMemoryReader>())
	{
	}

	MemoryReader::MemoryReader(ByteArray&& data)
		: MemoryReader()
	{
		assign(std::move(data));
	}

	MemoryReader::MemoryReader(const void* data, int64 size)
		: MemoryReader()
	{
		if (!data || !pImpl)
			return;
		const auto* bytes = static_cast<const uint8*>(data);
		try
		{
			// A negative size counts as 0 and gives an open, empty reader; if the copy runs out of
			// memory, the reader stays closed.
			assign(ByteArray(bytes, bytes + std::max<int64>(size, 0)));
		}
		catch (const std::bad_alloc&)
		{
		}
	}

	void MemoryReader::assign(ByteArray&& data)
	{
		if (!pImpl && !(pImpl = detail::TryMakeShared<CMemoryReader>()))
			return;
		pImpl->data = std::move(data);
		pImpl->pos = 0;
		pImpl->opened = true;
	}

	const uint8* MemoryReader::data() const
	{
		return pImpl ? pImpl->data.data() : nullptr;
	}

	bool MemoryReader::isOpened() const
	{
		return pImpl && pImpl->opened;
	}

	int64 MemoryReader::size() const
	{
		return pImpl ? pImpl->count() : 0;
	}

	int64 MemoryReader::getPos() const
	{
		return pImpl ? pImpl->pos : 0;
	}

	bool MemoryReader::setPos(int64 pos)
	{
		// The end itself is allowed; reading there gives 0 bytes.
		if (!pImpl || pos < 0 || pos > pImpl->count())
			return false;
		pImpl->pos = pos;
		return true;
	}

	int64 MemoryReader::skip(int64 offset)
	{
		if (!pImpl)
			return 0;
		pImpl->pos = SaturatingAdd(pImpl->pos, offset);
		return pImpl->pos;
	}

	// When the position is refused, the current one stays as it was.
	int64 MemoryReader::read(void* buffer, int64 pos, int64 size)
	{
		// A position outside the data reads nothing rather than reading somewhere else.
		if (!setPos(pos))
			return 0;
		return read(buffer, size);
	}

	int64 MemoryReader::read(void* buffer, int64 size)
	{
		if (!pImpl)
			return 0;
		const int64 n = pImpl->copyAt(buffer, pImpl->pos, size);
		pImpl->pos += n;
		return n;
	}

	int64 MemoryReader::lookahead(void* buffer, int64 pos, int64 size) const
	{
		return pImpl ? pImpl->copyAt(buffer, pos, size) : 0;
	}

	int64 MemoryReader::lookahead(void* buffer, int64 size) const
	{
		return pImpl ? pImpl->copyAt(buffer, pImpl->pos, size) : 0;
	}
}
