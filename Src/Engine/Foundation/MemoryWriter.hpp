#pragma once
#include <memory>
#include "ByteArray.hpp"
#include "IWriter.hpp"
#include "MemoryReader.hpp"

namespace tvl
{
	// An IWriter into a growing byte buffer. Copies share the buffer and the position.
	class MemoryWriter : public IWriter
	{
	public:
		MemoryWriter();

		// Moves the written bytes into a new reader at position 0; the writer is left empty.
		MemoryReader retrieve();

		bool isOpened() const override { return true; }
		int64 size() const override;
		int64 getPos() const override;
		bool setPos(int64 pos) override;
		uint32 write(const void* buffer, uint32 size) override;

		class CMemoryWriter;

	private:
		std::shared_ptr<CMemoryWriter> pImpl;
	};
}
