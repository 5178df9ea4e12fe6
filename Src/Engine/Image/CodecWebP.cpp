/*
 * Decodes WebP data from a reader into an RGBA picture, and encodes a picture to a writer, both
 * through libwebp. The public functions run their workers inside guards, which turn a failed
 * allocation into an empty picture or false. Decoding reads the header, tests the size and only
 * then allocates the pixels. Encoding copies the pixels into the library's own picture and passes
 * the output on through a callback.
 */
#include <algorithm>
#include <cstring>
#include <webp/decode.h>
#include <webp/encode.h>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecCommon.hpp"
#include "CodecReport.hpp"
#include "ImageCodec.hpp"

namespace tvl
{
	namespace
	{
		// The library calls this with each piece of output; returning 0 makes WebPEncode stop and
		// fail.
		int WriteChunk(const uint8_t* data, size_t size, const WebPPicture* picture)
		{
			auto* writer = static_cast<IWriter*>(picture->custom_ptr);
			return WriteExactly(*writer, data, size) ? 1 : 0;
		}

		// Decoded straight into the picture: the library keeps no picture of its own to copy from.
		Image DecodeWithLibrary(IReader& reader)
		{
			InputBytes data;
			if (!TakeRemaining(reader, data))
				return Image();

			WebPDecoderConfig config;
			if (!WebPInitDecoderConfig(&config))
				return Image();
			if (WebPGetFeatures(data.data, data.size, &config.input) != VP8_STATUS_OK)
				return Image();
			// Checked before decoding, so an oversized header allocates nothing.
			const int w = config.input.width, h = config.input.height;
			if (w <= 0 || h <= 0 || TooLarge(w, h))
				return Image();
			// A flat lossless picture costs next to nothing a pixel, so no bound is exact; this one lets
			// every real photo and drawing through and keeps a few hundred bytes from claiming 100 MB.
			if (!FitsDecodeBudget(uint64(w) * uint64(h), data.size, 4096))
				return Image();

			Image image = Image::ForOverwrite(static_cast<uint32>(w), static_cast<uint32>(h));
			config.output.colorspace = MODE_RGBA;
			// The library writes into the image's own buffer, with rows of w * 4 bytes: 400 for a
			// width of 100.
			config.output.is_external_memory = 1;
			config.output.u.RGBA.rgba = image.dataAsUint8();
			config.output.u.RGBA.stride = w * 4;
			config.output.u.RGBA.size = image.size_bytes();
			config.options.use_threads = 1;
			const VP8StatusCode status = WebPDecode(data.data, data.size, &config);
			WebPFreeDecBuffer(&config.output);
			// The library tells of a failed allocation by status, not by exception, so the guard
			// around this function would miss it.
			if (status == VP8_STATUS_OUT_OF_MEMORY)
				detail::ReportDecodeFailure(u"ImageCodec::DecodeWebP", detail::CodecFailure::OutOfMemory, int64(data.size));
			// A decode that broke off may have filled only some rows, so the picture is dropped.
			if (status != VP8_STATUS_OK || config.output.width != w || config.output.height != h)
				return Image();
			return image;
		}

		bool EncodeWithLibrary(const Image& image, IWriter& writer, double quality, const int32 mode)
		{
			if (image.isEmpty())
				return false;
			quality = std::clamp(quality, 0.0, 100.0);
			WebPPicture picture;
			WebPConfig config;
			if (!WebPPictureInit(&picture) || !WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 75.0f))
				return false;
			picture.width = static_cast<int>(image.width());
			picture.height = static_cast<int>(image.height());
			const int stride = static_cast<int>(image.width()) * 4;

			// Only exactly 100 is lossless, and mode then has no effect; 120 is clamped to 100 and
			// lands here, while 99.5 is lossy.
			if (quality == 100.0)
			{
				// Set before the import, which picks ARGB or YUV storage by it.
				picture.use_argb = 1;
				if (!WebPPictureImportRGBA(&picture, image.dataAsUint8(), stride))
					return false;
				config.lossless = 1;
				// Without it the library rewrites the colour of fully transparent pixels.
				config.exact = 1;
				config.thread_level = 1;
			}
			else
			{
				// The preset resets the whole config, so the thread and method settings must
				// follow it.
				if (!WebPPictureImportRGBA(&picture, image.dataAsUint8(), stride)
					|| !WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality)))
				{
					WebPPictureFree(&picture);
					return false;
				}
				config.thread_level = 1;
				// Higher methods are slower and compress better; mode 1 keeps the preset's method.
				if (mode == 0)
					config.method = 0;
				else if (mode == 2)
					config.method = 6;
				else if (mode == 3)
				{
					config.method = 6;
					config.pass = 10;
				}
			}
			if (!WebPValidateConfig(&config))
			{
				WebPPictureFree(&picture);
				return false;
			}
			picture.writer = WriteChunk;
			picture.custom_ptr = &writer;
			// On failure, some chunks may already have reached the writer.
			const bool ok = WebPEncode(&config, &picture) != 0;
			WebPPictureFree(&picture);
			return ok;
		}
	}

	namespace ImageCodec
	{
		Image DecodeWebP(IReader& reader)
		{
			// The byte count is taken before the body consumes the reader.
			return detail::GuardDecode(u"ImageCodec::DecodeWebP", RemainingBytes(reader), [&] { return DecodeWithLibrary(reader); });
		}

		bool EncodeWebP(const Image& image, IWriter& writer, double quality, const int32 mode)
		{
			return detail::GuardEncode(u"ImageCodec::EncodeWebP", image.width(), image.height(),
				[&] { return EncodeWithLibrary(image, writer, quality, mode); });
		}
	}
}
