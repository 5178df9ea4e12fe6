#include <algorithm>
#include <cstring>
#include <vector>
#include <webp/decode.h>
#include <webp/encode.h>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecCommon.hpp"
#include "ImageCodec.hpp"

namespace tvl
{
	namespace
	{
		int WriteChunk(const uint8_t* data, size_t size, const WebPPicture* picture)
		{
			auto* writer = static_cast<IWriter*>(picture->custom_ptr);
			return WriteExactly(*writer, data, size) ? 1 : 0;
		}
	}

	namespace ImageCodec
	{
		Image DecodeWebP(IReader& reader)
		{
			std::vector<uint8> data;
			if (!ReadRemaining(reader, data))
				return Image();

			WebPDecoderConfig config;
			if (!WebPInitDecoderConfig(&config))
				return Image();
			config.output.colorspace = MODE_RGBA;
			config.options.use_threads = 1;
			if (WebPGetFeatures(data.data(), data.size(), &config.input) != VP8_STATUS_OK)
				return Image();
			// Checked before decoding, so an oversized header allocates nothing.
			const int w = config.input.width, h = config.input.height;
			if (w <= 0 || h <= 0 || w > static_cast<int>(Image::MaxSide) || h > static_cast<int>(Image::MaxSide))
				return Image();
			// A flat lossless picture costs next to nothing a pixel, so no bound is exact; this one lets
			// every real photo and drawing through and keeps a few hundred bytes from claiming 100 MB.
			if (!FitsDecodeBudget(uint64(w) * uint64(h), data.size(), 4096))
				return Image();
			if (WebPDecode(data.data(), data.size(), &config) != VP8_STATUS_OK)
				return Image();

			Image image;
			const WebPRGBABuffer& out = config.output.u.RGBA;
			if (config.output.width == w && config.output.height == h && out.rgba && out.stride >= w * 4
				&& out.size >= std::size_t(out.stride) * (h - 1) + std::size_t(w) * 4)
			{
				image = Image::ForOverwrite(static_cast<uint32>(w), static_cast<uint32>(h));
				for (int y = 0; y < h; ++y)
					std::memcpy(image[y], out.rgba + std::size_t(out.stride) * y, std::size_t(w) * 4);
			}
			WebPFreeDecBuffer(&config.output);
			return image;
		}

		bool EncodeWebP(const Image& image, IWriter& writer, double quality, const int32 mode)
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

			if (quality == 100.0)
			{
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
				if (!WebPPictureImportRGBA(&picture, image.dataAsUint8(), stride)
					|| !WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, static_cast<float>(quality)))
				{
					WebPPictureFree(&picture);
					return false;
				}
				config.thread_level = 1;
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
			const bool ok = WebPEncode(&config, &picture) != 0;
			WebPPictureFree(&picture);
			return ok;
		}
	}
}
