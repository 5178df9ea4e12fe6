#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <vector>
#include <png.h>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecCommon.hpp"
#include "CodecReport.hpp"
#include "ImageCodec.hpp"

// libpng reports errors by longjmp; every call runs under a jump buffer so that corrupt data or
// a failed allocation becomes a failure instead of an abort. The functions holding the jump buffer
// create no C++ objects after setjmp, so the jump skips no destructor.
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

		// What a failed allocation inside libpng is reported with.
		struct ErrorContext
		{
			bool encoding = false;
			int64 dataBytes = 0; // decoding
			uint32 width = 0, height = 0; // encoding
		};

		// Jumps back at once: returning would let libpng print the message before jumping. Its own allocations
		// that fail come here too.
		[[noreturn]] void OnError(png_structp png, png_const_charp message)
		{
			const auto* context = static_cast<const ErrorContext*>(png_get_error_ptr(png));
			if (context && message && std::strstr(message, "memory"))
			{
				if (context->encoding)
					detail::ReportEncodeOutOfMemory(u"ImageCodec::EncodePNG", context->width, context->height);
				else
					detail::ReportDecodeFailure(u"ImageCodec::DecodePNG", detail::CodecFailure::OutOfMemory, context->dataBytes);
			}
			png_longjmp(png, 1);
		}
		// A side past the limit set below is told as a warning before the header's error.
		void OnWarning(png_structp, png_const_charp message)
		{
			if (message && std::strstr(message, "exceeds user limit"))
				detail::CodecReport::Note(detail::CodecFailure::TooLarge);
		}

		struct DecodeState
		{
			uint64 inputBytes = 0;
			Image image;
			std::vector<png_bytep> rows;

			bool allocate(png_uint_32 width, png_uint_32 height) noexcept
			{
				try
				{
					image = Image::ForOverwrite(width, height);
					rows.resize(height);
				}
				catch (const std::bad_alloc&)
				{
					detail::ReportDecodeFailure(u"ImageCodec::DecodePNG", detail::CodecFailure::OutOfMemory, int64(inputBytes));
					image.clear();
					return false;
				}
				for (png_uint_32 y = 0; y < height; ++y)
					rows[y] = reinterpret_cast<png_bytep>(image[y]);
				return !image.isEmpty();
			}
		};

		// Text and metadata chunks are skipped unread: libpng would allocate what their length fields claim,
		// and no pixel depends on them.
		constexpr png_byte SkippedChunks[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0eXIf\0pCAL\0sCAL";

		// Every call that can take the error jump, set-up included (keeping the chunk list allocates), runs
		// after the jump buffer is set.
		bool ReadPNG(png_structp png, png_infop info, IReader& reader, DecodeState& state)
		{
			if (setjmp(png_jmpbuf(png)))
				return false;

			png_set_read_fn(png, &reader, ReadFromReader);
			png_set_user_limits(png, Image::MaxSide, Image::MaxSide);
			png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, SkippedChunks, 8);
			png_read_info(png, info);
			png_uint_32 width = 0, height = 0;
			int bitDepth = 0, colorType = 0;
			png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
			if (width == 0 || height == 0 || TooLarge(width, height))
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

			// Every row is written: the passes of an interlaced file together cover every pixel. The picture and
			// its rows are made before the jump can skip them, by a call that throws nothing.
			if (!state.allocate(width, height))
				return false;
			png_read_image(png, state.rows.data());
			png_read_end(png, nullptr);
			return true;
		}

		bool WritePNG(png_structp png, png_infop info, IWriter& writer, const Image& image, int32 filterFlags, std::vector<png_bytep>& rows)
		{
			if (setjmp(png_jmpbuf(png)))
				return false;
			png_set_write_fn(png, &writer, WriteToWriter, nullptr);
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
			ErrorContext context;
			context.dataBytes = RemainingBytes(reader);
			png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
			if (!png)
			{
				detail::ReportDecodeFailure(u"ImageCodec::DecodePNG", detail::CodecFailure::OutOfMemory, RemainingBytes(reader));
				return Image();
			}
			png_infop info = png_create_info_struct(png);
			if (!info)
			{
				png_destroy_read_struct(&png, nullptr, nullptr);
				detail::ReportDecodeFailure(u"ImageCodec::DecodePNG", detail::CodecFailure::OutOfMemory, RemainingBytes(reader));
				return Image();
			}
			DecodeState state;
			state.inputBytes = static_cast<uint64>(std::max<int64>(RemainingBytes(reader), 0));
			const bool ok = ReadPNG(png, info, reader, state);
			png_destroy_read_struct(&png, &info, nullptr);
			if (!ok)
				return Image();
			return std::move(state.image);
		}

		bool EncodePNG(const Image& image, IWriter& writer, const int32 filterFlags)
		{
			if (image.isEmpty())
				return false;
			std::vector<png_bytep> rows;
			try
			{
				rows.resize(image.height());
			}
			catch (const std::bad_alloc&)
			{
				detail::ReportEncodeOutOfMemory(u"ImageCodec::EncodePNG", image.width(), image.height());
				return false;
			}
			for (uint32 y = 0; y < image.height(); ++y)
				rows[y] = const_cast<png_bytep>(reinterpret_cast<const uint8*>(image[y]));
			ErrorContext context{ true, 0, image.width(), image.height() };
			png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
			png_infop info = png ? png_create_info_struct(png) : nullptr;
			if (!info)
			{
				if (png)
					png_destroy_write_struct(&png, nullptr);
				detail::ReportEncodeOutOfMemory(u"ImageCodec::EncodePNG", image.width(), image.height());
				return false;
			}
			const bool ok = WritePNG(png, info, writer, image, filterFlags, rows);
			png_destroy_write_struct(&png, &info);
			return ok;
		}
	}
}
