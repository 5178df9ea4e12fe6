#pragma once
#include <vector>
#include <Engine/Foundation/String.hpp>
#include <Engine/Foundation/Types.hpp>
#include "Image.hpp"

namespace tvl
{
	class IWriter;
	class Image;

	// Writes GIF89a stills and animations: a median-split palette per frame, unchanged pixels
	// written as transparent, LZW data. The writer is owned by the caller and set before begin.
	class GIFEncoder
	{
	public:
		explicit GIFEncoder(IWriter* writer = nullptr) : m_writer(writer) {}

		void setWriter(IWriter* writer) { m_writer = writer; }

		// Only the sides and the delay are used; a delay other than 0 marks an endless animation.
		bool begin(uint32 width, uint32 height, uint16 delay, int32 bitDepth, bool dither);
		// Disposal mode 3 writes every frame complete; other modes let unchanged pixels show through.
		// The frame must have the sides given to begin.
		bool writeFrame(const uint8* rgba, uint32 width, uint32 height, uint16 delay, int32 disposalMode, int32 bitDepth, bool dither);
		// Writes the trailer; the writer is closed by its owner.
		bool end();

	private:
		bool encodeFrame(const uint8* rgba, uint16 delay, int32 disposalMode, int32 bitDepth, bool dither);

		template <class T>
		using Scratch = std::vector<T, detail::ForOverwriteAllocator<T>>;

		IWriter* m_writer = nullptr;
		// The previous frame as written: palette colour in bytes 0-2, palette index in byte 3. Unset until the
		// first frame has written it whole.
		Scratch<uint32> m_previous;
		// Kept from frame to frame, so that a recording does not allocate per frame: the bitmap of the frame's
		// colours with its ranks, the distinct colours with their pixel counts and palette indices, the split's
		// copy of them, the nearest colours of error diffusion and its held values, the LZW dictionary and the
		// bytes of the frame.
		std::vector<uint64> m_colourBits;
		Scratch<uint32> m_colourRanks;
		std::vector<uint8> m_colourIndices;
		Scratch<uint64> m_splitEntries;
		std::vector<uint32> m_nearestKeys;
		std::vector<uint8> m_nearestIndices;
		Scratch<int32> m_held;
		std::vector<uint32> m_dictionary, m_dictionaryUsed;
		std::vector<uint8> m_codes;
		std::vector<uint8> m_out;
		uint32 m_width = 0;
		uint32 m_height = 0;
		bool m_firstFrame = true;
		bool m_begun = false;
	};

	// With useGDIPlus the GDI+ component writes the file.
	bool SaveGIF(const Image& image, const String& path, bool useGDIPlus);

	namespace detail
	{
		// Minimum code size, LZW sub-blocks and the block terminator for palette indices of the depth (2..8).
		bool WriteGIFImageData(IWriter& writer, const uint8* indices, std::size_t count, int32 depth);
	}
}
