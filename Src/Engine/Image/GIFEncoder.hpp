#pragma once
#include <vector>
#include <Engine/Foundation/String.hpp>
#include <Engine/Foundation/Types.hpp>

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
		IWriter* m_writer = nullptr;
		// The previous frame as written: palette colour in bytes 0-2, palette index in byte 3.
		std::vector<uint8> m_previous;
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
