#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <vector>
#include <png.h>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecCommon.hpp"
#include "ImageCodec.hpp"

// libpng reports errors by longjmp; every call runs under a jump buffer so that corrupt data
// becomes a failure instead of an abort. The functions holding the jump buffer create no C++
// objects after setjmp, so the jump skips no destructor.
namespace tvl
{
	namespace
	{
		void ReadFromReader(png_structp png, png_bytep data, png_size_t length)
		{
			auto* reader = static_cast<IReader*>(png_get_io_ptr(png));
			if (reader->read(data, static_cast<int64>(length)) != static_cast<int64>(length))
				png_error(png, "read past the end of the data");
		}

		void WriteToWriter(png_structp png, png_bytep data, png_size_t length)
		{
			auto* writer = static_cast<IWriter*>(png_get_io_ptr(png));
			if (length > 0xFFFFFFFFu || writer->write(data, static_cast<uint32>(length)) != length)
				png_error(png, "short write");
		}

		// Jumps back at once: returning would let libpng print the message before jumping.
		[[noreturn]] void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
		void OnWarning(png_structp, png_const_charp) {}

		struct DecodeState
		{
			uint64 inputBytes = 0;
			Image image;
			std::vector<png_bytep> rows;
		};

		bool ReadPNG(png_structp png, png_infop info, DecodeState& state)
		{
			if (setjmp(png_jmpbuf(png)))
				return false;

			png_read_info(png, info);
			png_uint_32 width = 0, height = 0;
			int bitDepth = 0, colorType = 0;
			png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
			if (width == 0 || height == 0 || width > Image::MaxSide || height > Image::MaxSide)
				return false;
			// Deflate expands its input at most about 1032 times: the file must hold the pixels' bytes.
			const uint64 pixelBytes = uint64(width) * height * png_get_channels(png, info) * bitDepth / 8;
			if (pixelBytes / 1040 > state.inputBytes)
				return false;

			if (colorType == PNG_COLOR_TYPE_PALETTE)
				png_set_palette_to_rgb(png);
			if (png_get_valid(png, info, PNG_INFO_tRNS))
				png_set_tRNS_to_alpha(png);
			if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
				png_set_expand_gray_1_2_4_to_8(png);
			if (bitDepth == 16)
				png_set_strip_16(png);
			if (bitDepth < 8)
				png_set_packing(png);
			if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
				png_set_gray_to_rgb(png);
			png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
			double fileGamma = 0.0;
			if (png_get_gAMA(png, info, &fileGamma))
				png_set_gamma(png, 2.2, fileGamma);
			png_set_interlace_handling(png);
			png_read_update_info(png, info);

			// The rows must be exactly RGBA8 before libpng writes into them.
			if (png_get_channels(png, info) != 4 || png_get_bit_depth(png, info) != 8 || png_get_rowbytes(png, info) != std::size_t(width) * 4)
				return false;

			// Every row is written: the passes of an interlaced file together cover every pixel.
			state.image = Image::ForOverwrite(width, height);
			if (state.image.isEmpty())
				return false;
			state.rows.resize(height);
			for (png_uint_32 y = 0; y < height; ++y)
				state.rows[y] = reinterpret_cast<png_bytep>(state.image[y]);
			png_read_image(png, state.rows.data());
			png_read_end(png, nullptr);
			return true;
		}

		bool WritePNG(png_structp png, png_infop info, const Image& image, int32 filterFlags, std::vector<png_bytep>& rows)
		{
			if (setjmp(png_jmpbuf(png)))
				return false;
			png_set_IHDR(png, info, image.width(), image.height(), 8, PNG_COLOR_TYPE_RGB_ALPHA,
				PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
			png_set_filter(png, PNG_FILTER_TYPE_BASE, filterFlags);
			png_write_info(png, info);
			png_write_image(png, rows.data());
			png_write_end(png, info);
			return true;
		}
	}

	namespace ImageCodec
	{
		Image DecodePNG(IReader& reader)
		{
			if (!reader.isOpened())
				return Image();
			png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
			if (!png)
				return Image();
			png_infop info = png_create_info_struct(png);
			if (!info)
			{
				png_destroy_read_struct(&png, nullptr, nullptr);
				return Image();
			}
			png_set_read_fn(png, &reader, ReadFromReader);
			png_set_user_limits(png, Image::MaxSide, Image::MaxSide);
			// Text and metadata chunks are skipped unread: libpng would allocate what their length
			// fields claim, and no pixel depends on them.
			static constexpr png_byte Skipped[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";
			png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, Skipped, 8);

			DecodeState state;
			state.inputBytes = static_cast<uint64>(std::max<int64>(RemainingBytes(reader), 0));
			const bool ok = ReadPNG(png, info, state);
			png_destroy_read_struct(&png, &info, nullptr);
			if (!ok)
				return Image();
			return std::move(state.image);
		}

		bool EncodePNG(const Image& image, IWriter& writer, const int32 filterFlags)
		{
			if (image.isEmpty())
				return false;
			png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
			if (!png)
				return false;
			png_infop info = png_create_info_struct(png);
			if (!info)
			{
				png_destroy_write_struct(&png, nullptr);
				return false;
			}
			png_set_write_fn(png, &writer, WriteToWriter, nullptr);
			std::vector<png_bytep> rows(image.height());
			for (uint32 y = 0; y < image.height(); ++y)
				rows[y] = const_cast<png_bytep>(reinterpret_cast<const uint8*>(image[y]));
			const bool ok = WritePNG(png, info, image, filterFlags, rows);
			png_destroy_write_struct(&png, &info);
			return ok;
		}
	}
}
