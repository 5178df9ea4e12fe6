/*
 * Reads the entry table of a "TVAF" archive into a map and serves entries as readers confined to
 * their own byte range. FileArchive::open checks the header, then loads name, size and offset of
 * the entries; load() looks a name up and builds an ArchivedFileReader from the stored range. That
 * reader clamps the range to the real file once, and its reads then go through countAt, which
 * limits them to the entry. Positions given to a reader are relative to the entry and are shifted
 * by m_base before they reach the file.
 */
#include "FileArchive.hpp"
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <Engine/Core/Log.hpp>

namespace tvl
{
	namespace
	{
		constexpr std::size_t HeaderSize = 24;
		// A record holds the name length at byte 4, the size at 8 and the offset at 16, followed
		// by the name itself. In the header the code uses the magic at 0, a word at 4 that must be
		// 0, and the entry count at 8.
		constexpr std::size_t RecordSize = 24;
		constexpr uint32 MaxNameLength = 4096;

		uint32 ReadU32(const uint8* p)
		{
			// Assembled byte by byte as little-endian, so neither the host's byte order nor the
			// alignment of p matters.
			return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24);
		}

		int64 ReadI64(const uint8* p)
		{
			uint64 v = 0;
			for (int i = 7; i >= 0; --i)
				v = (v << 8) | p[i];
			return static_cast<int64>(v);
		}
	}

	ArchivedFileReader::ArchivedFileReader(const BinaryReader& archive, int64 offset, int64 size)
		: m_file(archive)
	{
		// A negative file size is taken as 0, since std::clamp needs an upper bound that is not
		// below the lower one.
		const int64 fileSize = std::max<int64>(m_file.size(), 0);
		if (offset < 0 || size < 0)
		{
			// A negative record has no meaningful bytes: an empty entry.
			m_base = std::clamp<int64>(offset, 0, fileSize);
			m_size = 0;
			return;
		}
		// In a file of 100 bytes, offset 90 with size 50 gives base 90 and size 10; offset 200
		// gives base 100 and size 0.
		m_base = std::min(offset, fileSize);
		// fileSize - m_base cannot overflow, unlike m_base + size.
		m_size = std::min(size, fileSize - m_base);
	}

	bool ArchivedFileReader::isOpened() const
	{
		return m_file.isOpened();
	}

	bool ArchivedFileReader::setPos(int64 pos)
	{
		// The position just past the last byte is valid; reads from there return 0.
		if (pos < 0 || pos > m_size)
			return false;
		m_pos = pos;
		return true;
	}

	int64 ArchivedFileReader::skip(int64 offset)
	{
		// Kept inside [0, size]: the entry reader never addresses bytes outside its range.
		if (offset >= 0)
			m_pos = (offset > m_size - m_pos) ? m_size : m_pos + offset;
		else
			m_pos = (offset < -m_pos) ? 0 : m_pos + offset;
		// This is the new position, not the distance moved. At 90 of 100, skip(20) returns 100;
		// comparing with the remaining distance first avoids overflow for huge offsets.
		return m_pos;
	}

	int64 ArchivedFileReader::countAt(int64 pos, int64 size) const
	{
		// Returns how many bytes may be read at pos: 0 for a bad position or size, otherwise the
		// request cut at the end of the entry.
		if (size <= 0 || pos < 0 || pos > m_size)
			return 0;
		return std::min(size, m_size - pos);
	}

	int64 ArchivedFileReader::read(void* buffer, int64 pos, int64 size)
	{
		const int64 n = countAt(pos, size);
		if (n == 0)
			return 0;
		return m_file.read(buffer, m_base + pos, n);
	}

	int64 ArchivedFileReader::read(void* buffer, int64 size)
	{
		const int64 n = countAt(m_pos, size);
		if (n == 0)
			return 0;
		const int64 got = m_file.read(buffer, m_base + m_pos, n);
		// Advances by the count the file returned, which may be less than n.
		m_pos += got;
		return got;
	}

	int64 ArchivedFileReader::lookahead(void* buffer, int64 pos, int64 size) const
	{
		const int64 n = countAt(pos, size);
		if (n == 0)
			return 0;
		return m_file.lookahead(buffer, m_base + pos, n);
	}

	int64 ArchivedFileReader::lookahead(void* buffer, int64 size) const
	{
		return lookahead(buffer, m_pos, size);
	}

	class FileArchive::CFileArchive
	{
	public:
		// Size and offset exactly as the file states them; they are checked when
		// ArchivedFileReader is built from them.
		struct Entry
		{
			int64 size;
			int64 offset;
		};

		BinaryReader file;
		std::unordered_map<std::u16string, Entry> entries;
		bool opened = false;

		bool open(const String& path)
		{
			// The test is on the file, not on opened: once the file has been opened, a further
			// open is refused, even if its table was rejected.
			if (file.isOpened())
			{
				LogMessage(LogLevel::Error, 63);
				return false;
			}
			if (!file.open(path))
			{
				LogMessage(LogLevel::Error, 64, path);
				return false;
			}

			uint8 header[HeaderSize];
			if (file.read(header, HeaderSize) != int64(HeaderSize))
			{
				LogMessage(LogLevel::Error, 65);
				return false;
			}
			if (std::memcmp(header, "TVAF", 4) != 0)
			{
				LogMessage(LogLevel::Error, 66);
				return false;
			}
			if (ReadU32(header + 4) != 0)
			{
				LogMessage(LogLevel::Error, 67);
				return false;
			}

			// The count is untrusted: nothing is reserved by it, a short read ends the loop.
			const uint32 count = ReadU32(header + 8);
			std::u16string name;
			uint8 nameBytes[MaxNameLength * 2];
			for (uint32 i = 0; i < count; ++i)
			{
				uint8 record[RecordSize];
				if (file.read(record, RecordSize) != int64(RecordSize))
				{
					LogMessage(LogLevel::Error, 68);
					return false;
				}
				const uint32 length = ReadU32(record + 4);
				// This limit must come before the name is read: it keeps length * 2 within
				// nameBytes.
				if (length > MaxNameLength)
				{
					LogMessage(LogLevel::Error, 69);
					return false;
				}
				const int64 nameSize = int64(length) * 2;
				if (file.read(nameBytes, nameSize) != nameSize)
				{
					// A name cut off by the end of the file is a short record too.
					LogMessage(LogLevel::Error, 68);
					return false;
				}
				name.resize(length);
				for (uint32 k = 0; k < length; ++k)
					name[k] = char16_t(nameBytes[2 * k] | (nameBytes[2 * k + 1] << 8));
				// The first entry of a name wins.
				entries.emplace(name, Entry{ ReadI64(record + 8), ReadI64(record + 16) });
			}
			// Set after the last record, so a table that broke off partway leaves entries in the
			// map that load() will not serve.
			opened = true;
			return true;
		}
	};

	FileArchive::FileArchive()
		: pImpl(std::make_shared<CFileArchive>())
	{
	}

	FileArchive::FileArchive(const String& path)
		: FileArchive()
	{
		open(path);
	}

	bool FileArchive::open(const String& path)
	{
		return pImpl->open(path);
	}

	bool FileArchive::isOpened() const
	{
		return pImpl->opened;
	}

	ArchivedFileReader FileArchive::load(const String& name) const
	{
		// An archive that isn't open and an unknown name give the same result, a default reader.
		if (!pImpl->opened)
			return ArchivedFileReader();
		const auto it = pImpl->entries.find(name);
		if (it == pImpl->entries.end())
			return ArchivedFileReader();
		return ArchivedFileReader(pImpl->file, it->second.offset, it->second.size);
	}
}
