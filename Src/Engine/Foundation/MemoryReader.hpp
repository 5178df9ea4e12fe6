#pragma once
#include <memory>
#include "ByteArray.hpp"
#include "IReader.hpp"

namespace tvl
{
	// An IReader over bytes in memory. Copies share the bytes and the position.
	class MemoryReader : public IReader
	{
	public:
		MemoryReader();
		explicit MemoryReader(ByteArray&& data);
		// Copies the bytes; a null pointer gives an empty closed reader.
		MemoryReader(const void* data, int64 size);

		// Replaces the contents, moves to 0 and opens the reader.
		void assign(ByteArray&& data);
		const uint8* data() const;

		bool isOpened() const override;
		int64 size() const override;
		int64 getPos() const override;
		bool setPos(int64 pos) override;
		int64 skip(int64 offset) override;
		int64 read(void* buffer, int64 pos, int64 size) override;
		int64 read(void* buffer, int64 size) override;
		bool supportsLookahead() const override { return true; }
		int64 lookahead(void* buffer, int64 pos, int64 size) const override;
		int64 lookahead(void* buffer, int64 size) const override;

		class CMemoryReader;

	private:
		std::shared_ptr<CMemoryReader> pImpl;
	};
}
