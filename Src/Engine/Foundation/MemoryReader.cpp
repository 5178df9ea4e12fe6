#include "MemoryReader.hpp"
#include <algorithm>
#include <cstring>
#include <limits>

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
			const int64 n = std::min(size, count() - at);
			std::memcpy(buffer, data.data() + at, static_cast<std::size_t>(n));
			return n;
		}
	};

	namespace
	{
		int64 SaturatingAdd(int64 a, int64 b)
		{
			if (b > 0 && a > std::numeric_limits<int64>::max() - b)
				return std::numeric_limits<int64>::max();
			if (b < 0 && a < std::numeric_limits<int64>::min() - b)
				return std::numeric_limits<int64>::min();
			return a + b;
		}
	}

	MemoryReader::MemoryReader()
		: pImpl(std::make_shared<CMemoryReader>())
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
		if (!data)
			return;
		const auto* bytes = static_cast<const uint8*>(data);
		assign(ByteArray(bytes, bytes + std::max<int64>(size, 0)));
	}

	void MemoryReader::assign(ByteArray&& data)
	{
		pImpl->data = std::move(data);
		pImpl->pos = 0;
		pImpl->opened = true;
	}

	const uint8* MemoryReader::data() const
	{
		return pImpl->data.data();
	}

	bool MemoryReader::isOpened() const
	{
		return pImpl->opened;
	}

	int64 MemoryReader::size() const
	{
		return pImpl->count();
	}

	int64 MemoryReader::getPos() const
	{
		return pImpl->pos;
	}

	bool MemoryReader::setPos(int64 pos)
	{
		if (pos < 0 || pos > pImpl->count())
			return false;
		pImpl->pos = pos;
		return true;
	}

	int64 MemoryReader::skip(int64 offset)
	{
		pImpl->pos = SaturatingAdd(pImpl->pos, offset);
		return pImpl->pos;
	}

	int64 MemoryReader::read(void* buffer, int64 pos, int64 size)
	{
		// A position outside the data reads nothing rather than reading somewhere else.
		if (!setPos(pos))
			return 0;
		return read(buffer, size);
	}

	int64 MemoryReader::read(void* buffer, int64 size)
	{
		const int64 n = pImpl->copyAt(buffer, pImpl->pos, size);
		pImpl->pos += n;
		return n;
	}

	int64 MemoryReader::lookahead(void* buffer, int64 pos, int64 size) const
	{
		return pImpl->copyAt(buffer, pos, size);
	}

	int64 MemoryReader::lookahead(void* buffer, int64 size) const
	{
		return pImpl->copyAt(buffer, pImpl->pos, size);
	}
}
