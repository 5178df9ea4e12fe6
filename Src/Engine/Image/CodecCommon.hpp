#pragma once
#include <cstddef>
#include <vector>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Foundation/Types.hpp>
#include <Platform/Image/DecodeBudget.hpp>
#include "CodecReport.hpp"
#include "Image.hpp"

// Small helpers shared by the codecs: little-endian fields and checked reads and writes.
namespace tvl
{
	inline uint16 ReadLE16(const uint8* p) { return static_cast<uint16>(p[0] | (p[1] << 8)); }
	inline uint32 ReadLE32(const uint8* p) { return uint32(p[0]) | (uint32(p[1]) << 8) | (uint32(p[2]) << 16) | (uint32(p[3]) << 24); }
	inline void WriteLE16(uint8* p, uint32 v) { p[0] = uint8(v); p[1] = uint8(v >> 8); }
	inline void WriteLE32(uint8* p, uint32 v) { p[0] = uint8(v); p[1] = uint8(v >> 8); p[2] = uint8(v >> 16); p[3] = uint8(v >> 24); }

	// The bytes from the current position to the end; a negative count when the reader cannot tell.
	inline int64 RemainingBytes(const IReader& reader)
	{
		if (!reader.isOpened())
			return -1;
		return reader.size() - reader.getPos();
	}

	// Reads exactly count bytes at the current position. The reader must hold them before
	// anything is allocated, so a hostile header cannot ask for memory the data does not back.
	inline bool ReadExactly(IReader& reader, std::vector<uint8>& out, std::size_t count)
	{
		const int64 remaining = RemainingBytes(reader);
		if (remaining < 0 || static_cast<uint64>(remaining) < count)
			return false;
		out.resize(count);
		return count == 0 || reader.read(out.data(), static_cast<int64>(count)) == static_cast<int64>(count);
	}

	// Everything from the current position to the end.
	inline bool ReadRemaining(IReader& reader, std::vector<uint8>& out)
	{
		const int64 remaining = RemainingBytes(reader);
		if (remaining <= 0)
			return false;
		return ReadExactly(reader, out, static_cast<std::size_t>(remaining));
	}

	// The bytes from the current position to the end, without a copy when the reader holds them in
	// memory already. The reader ends at its end, as after reading them.
	struct InputBytes
	{
		const uint8* data = nullptr;
		std::size_t size = 0;
		std::vector<uint8> copy;
	};

	inline bool TakeRemaining(IReader& reader, InputBytes& bytes)
	{
		if (auto* memory = dynamic_cast<MemoryReader*>(&reader))
		{
			const int64 remaining = RemainingBytes(reader);
			if (remaining <= 0 || !memory->data())
				return false;
			bytes.data = memory->data() + memory->getPos();
			bytes.size = static_cast<std::size_t>(remaining);
			return memory->setPos(memory->size());
		}
		if (!ReadRemaining(reader, bytes.copy))
			return false;
		bytes.data = bytes.copy.data();
		bytes.size = bytes.copy.size();
		return true;
	}

	using platform::FitsDecodeBudget;

	// True, with the reason noted for the load that reports it, for a side above the limit of a picture.
	inline bool TooLarge(int64 width, int64 height)
	{
		if (width <= Image::MaxSide && height <= Image::MaxSide)
			return false;
		detail::CodecReport::Note(detail::CodecFailure::TooLarge);
		return true;
	}

	// The first bytes of a file, from which its format is told.
	inline constexpr int64 FormatSignatureBytes = 16;

	// Why a file of no known format gives no picture: too short for its first bytes to tell, or of no format known.
	inline void NoteUnknownFormat(int64 fileBytes)
	{
		detail::CodecReport::Note(fileBytes < FormatSignatureBytes ? detail::CodecFailure::NoData : detail::CodecFailure::UnknownFormat);
	}

	// IWriter::write takes 32-bit counts; larger blocks go in pieces.
	inline bool WriteExactly(IWriter& writer, const void* data, std::size_t size)
	{
		const uint8* p = static_cast<const uint8*>(data);
		while (size > 0)
		{
			const uint32 chunk = static_cast<uint32>(size > 0x40000000u ? 0x40000000u : size);
			if (writer.write(p, chunk) != chunk)
				return false;
			p += chunk;
			size -= chunk;
		}
		return true;
	}
}
