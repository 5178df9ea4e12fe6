#pragma once
#include <memory>
#include "IReader.hpp"
#include "MemoryReader.hpp"
#include "String.hpp"

namespace tvl
{
	// An IReader over a file. Copies share the open file and its position; the file closes with the last copy.
	class BinaryReader : public IReader
	{
	public:
		BinaryReader();
		explicit BinaryReader(const String& path);

		// Closes an open file and opens the path; logs message 10 when it cannot be opened (errno is ENOMEM
		// when memory ran short).
		bool open(const String& path);
		void close();

		// The bytes [pos, pos + size), clamped to the file, as a memory reader; an empty, closed one when the
		// read fails.
		MemoryReader loadToMemory(int64 pos, int64 size);
		MemoryReader loadToMemory();

		// True once a read of the open file failed: the system reported an error, not the end of the file.
		// That read logged one line naming the file; open and close clear it.
		bool hasReadError() const;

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

		class CBinaryReader;

	private:
		std::shared_ptr<CBinaryReader> pImpl;
	};
}
