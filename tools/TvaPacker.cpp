/*
 * Lays out a TVAF archive as a 24-byte header, a record with its name for each entry, and then the
 * entries' data in the same order. The table's size is added up first, so each record can hold the
 * final offset of its data and the output is written front to back without seeking. SaveTva runs
 * the same writer on a replacement file and commits it only after that succeeded.
 */
#include "TvaPacker.hpp"
#include <Engine/Foundation/FileReplacement.hpp>

namespace tvl::tools
{
	namespace
	{
		constexpr uint32 MaxNameLength = 4096;

		// Lowest byte first on any machine: 0x01020304 is stored as 04 03 02 01.
		void PutU32(ByteArray& b, uint32 v)
		{
			for (int i = 0; i < 4; ++i)
				b.push_back(uint8(v >> (8 * i)));
		}

		void PutI64(ByteArray& b, int64 v)
		{
			const auto u = static_cast<uint64>(v);
			for (int i = 0; i < 8; ++i)
				b.push_back(uint8(u >> (8 * i)));
		}

		bool WriteAll(IWriter& out, const ByteArray& bytes)
		{
			std::size_t done = 0;
			while (done < bytes.size())
			{
				// The writer takes a 32-bit size, so larger data goes out in pieces of at most 1
				// GiB. A short write counts as a failure and is not tried again.
				const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
				const uint32 n = out.write(bytes.data() + done, uint32(chunk));
				if (n != chunk)
					return false;
				done += n;
			}
			return true;
		}
	}

	bool WriteTva(const std::vector<TvaEntry>& entries, IWriter& out, std::string* error)
	{
		auto fail = [&](const std::string& why) {
			if (error)
				*error = why;
			return false;
		};
		if (!out.isOpened())
			return fail("output is not open");
		if (entries.size() > 0xFFFFFFFFu)
			return fail("too many entries");

		// Names take two bytes per code unit: entries "ab" and "c" give 24 + 28 + 26 = 78, the
		// offset of the first data.
		int64 tableSize = 24;
		for (const TvaEntry& e : entries)
		{
			if (e.name.size() > MaxNameLength)
				return fail("entry name longer than 4096 code units: " + Unicode::ToUTF8(e.name));
			tableSize += 24 + int64(e.name.size()) * 2;
		}

		ByteArray table;
		table.insert(table.end(), { 'T', 'V', 'A', 'F' });
		PutU32(table, 0);
		PutU32(table, uint32(entries.size()));
		// Fills the header with zeros from the 12 bytes written so far up to the 24 counted in
		// tableSize.
		table.resize(24, 0);

		int64 offset = tableSize;
		for (const TvaEntry& e : entries)
		{
			PutU32(table, 0);
			PutU32(table, uint32(e.name.size()));
			PutI64(table, int64(e.data.size()));
			PutI64(table, offset);
			for (char16_t c : e.name)
			{
				table.push_back(uint8(c & 0xFF));
				table.push_back(uint8(c >> 8));
			}
			offset += int64(e.data.size());
		}

		if (!WriteAll(out, table))
			return fail("write failed");
		for (const TvaEntry& e : entries)
			if (!WriteAll(out, e.data))
				return fail("write failed");
		return true;
	}

	bool SaveTva(const std::vector<TvaEntry>& entries, const String& path, std::string* error)
	{
		detail::FileReplacement file(path);
		if (!file.isOpen())
		{
			if (error)
				*error = "open failed";
			return false;
		}
		if (!WriteTva(entries, file.writer(), error))
			return false;
		if (!file.commit())
		{
			if (error)
				*error = "the file could not be completed";
			return false;
		}
		return true;
	}
}
