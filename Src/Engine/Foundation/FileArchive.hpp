#pragma once
#include <memory>
#include "BinaryReader.hpp"
#include "IReader.hpp"
#include "String.hpp"

namespace tvl
{
	// An IReader over one entry of an engine archive. It shares the archive's file and file position,
	// so every read positions the file first; one thread at a time.
	class ArchivedFileReader : public IReader
	{
	public:
		ArchivedFileReader() = default;
		// The range is clamped to the file: nothing outside [0, file size) is ever read.
		ArchivedFileReader(const BinaryReader& archive, int64 offset, int64 size);

		bool isOpened() const override;
		int64 size() const override { return m_size; }
		int64 getPos() const override { return m_pos; }
		bool setPos(int64 pos) override;
		int64 skip(int64 offset) override;
		// Reads at pos within the entry without moving the entry position.
		int64 read(void* buffer, int64 pos, int64 size) override;
		int64 read(void* buffer, int64 size) override;
		bool supportsLookahead() const override { return true; }
		int64 lookahead(void* buffer, int64 pos, int64 size) const override;
		int64 lookahead(void* buffer, int64 size) const override;

	private:
		int64 countAt(int64 pos, int64 size) const;

		BinaryReader m_file;
		int64 m_base = 0;
		int64 m_size = 0;
		int64 m_pos = 0;
	};

	// A read-only "TVAF" archive: a table of named byte ranges in one file.
	class FileArchive
	{
	public:
		FileArchive();
		explicit FileArchive(const String& path);

		bool open(const String& path);
		// True when the whole table was read.
		bool isOpened() const;
		// A reader over the named entry (exact match), or a closed reader.
		ArchivedFileReader load(const String& name) const;

		class CFileArchive;

	private:
		std::shared_ptr<CFileArchive> pImpl;
	};
}
