#include "ImageCodec.hpp"
#include <cstring>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/FileReplacement.hpp>
#include "GIFEncoder.hpp"
#include "ITovelGDIPlus.hpp"

namespace tvl
{
	namespace
	{
		bool BytesAre(const uint8* data, const char* text, std::size_t count)
		{
			return std::memcmp(data, text, count) == 0;
		}

		ITovelGDIPlus* GDIPlus()
		{
			return TovelEngine::Exists() ? TovelEngine::GetGDIPlus() : nullptr;
		}
	}

	void LogConcat3(const LogLevel level, const String& prefix, const String& text, const String& suffix)
	{
		String line;
		line.reserve(prefix.size() + text.size() + suffix.size());
		line += prefix;
		line += text;
		line += suffix;
		LogText(level, line);
	}

	namespace ImageCodec
	{
		ImageFormat FormatFromExtension(const String& path)
		{
			const String ext = FileSystem::Extension(path).lowercased();
			if (ext == u"dds") return ImageFormat::DDS;
			if (ext == u"png") return ImageFormat::PNG;
			if (ext == u"jpg" || ext == u"jpeg") return ImageFormat::JPEG;
			if (ext == u"jp2") return ImageFormat::JPEG2000;
			if (ext == u"bmp") return ImageFormat::BMP;
			if (ext == u"webp") return ImageFormat::WebP;
			if (ext == u"gif") return ImageFormat::GIF;
			if (ext == u"tif" || ext == u"tiff") return ImageFormat::TIFF;
			if (ext == u"tga") return ImageFormat::TGA;
			if (ext == u"ppm") return ImageFormat::PPM;
			return ImageFormat::Unknown;
		}

		ImageFormat DetectFormat(const IReader& reader, const String& path)
		{
			if (!reader.isOpened())
				return ImageFormat::Unknown;
			uint8 b[16] = {};
			if (reader.lookahead(b, sizeof(b)) != static_cast<int64>(sizeof(b)))
				return ImageFormat::Unknown;

			static constexpr uint8 PNGSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
			static constexpr uint8 JP2Signature[12] = { 0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A };
			static constexpr uint8 TIFFLittle[4] = { 0x49, 0x49, 0x2A, 0x00 };
			static constexpr uint8 TIFFBig[4] = { 0x4D, 0x4D, 0x00, 0x2A };
			const String lowerPath = path.lowercased();

			if (BytesAre(b, "DDS ", 4))
				return ImageFormat::DDS;
			if (std::memcmp(b, PNGSignature, 8) == 0)
				return ImageFormat::PNG;
			if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF
				&& ((b[3] == 0xE0 && BytesAre(b + 6, "JFIF", 4)) || (b[3] == 0xE1 && BytesAre(b + 6, "Exif", 4))))
				return ImageFormat::JPEG;
			if (std::memcmp(b, JP2Signature, 12) == 0)
				return ImageFormat::JPEG2000;
			if (BytesAre(b, "BM", 2))
				return ImageFormat::BMP;
			if (BytesAre(b, "RIFF", 4) && BytesAre(b + 8, "WEBPVP8", 7))
				return ImageFormat::WebP;
			if (BytesAre(b, "GIF", 3))
				return ImageFormat::GIF;
			if (std::memcmp(b, TIFFLittle, 4) == 0 || std::memcmp(b, TIFFBig, 4) == 0)
				return ImageFormat::TIFF;
			if (lowerPath.endsWith(u".ppm") || BytesAre(b, "P3", 2))
				return ImageFormat::PPM;
			if (lowerPath.endsWith(u".tga"))
				return ImageFormat::TGA;
			return ImageFormat::Unknown;
		}

		Image Decode(IReader& reader, ImageFormat format)
		{
			if (format == ImageFormat::Unknown)
				format = DetectFormat(reader, String());
			switch (format)
			{
			case ImageFormat::DDS: return DecodeDDS(reader);
			case ImageFormat::PNG: return DecodePNG(reader);
			case ImageFormat::JPEG: return DecodeJPEG(reader);
			case ImageFormat::JPEG2000: return DecodeJPEG2000(reader);
			case ImageFormat::BMP: return DecodeBMP(reader);
			case ImageFormat::WebP: return DecodeWebP(reader);
			case ImageFormat::GIF:
			case ImageFormat::TIFF:
				if (ITovelGDIPlus* gdiplus = GDIPlus())
					return gdiplus->decode(reader);
				return Image();
			case ImageFormat::TGA: return DecodeTGA(reader);
			default: return Image();
			}
		}

		bool Save(const Image& image, const ImageFormat format, const String& path)
		{
			switch (format)
			{
			case ImageFormat::GIF:
				return SaveGIF(image, path, true);
			case ImageFormat::TIFF:
				if (ITovelGDIPlus* gdiplus = GDIPlus())
					return gdiplus->saveTIFF(path, image);
				return false;
			case ImageFormat::DDS:
			case ImageFormat::PNG:
			case ImageFormat::JPEG:
			case ImageFormat::JPEG2000:
			case ImageFormat::BMP:
			case ImageFormat::WebP:
			case ImageFormat::TGA:
			case ImageFormat::PPM:
				break;
			default:
				return false;
			}

			detail::FileReplacement file(path);
			if (!file.isOpen())
				return false;
			BinaryWriter& writer = file.writer();
			bool ok = false;
			switch (format)
			{
			case ImageFormat::DDS: ok = EncodeDDS(image, writer, DDSType::Uncompressed); break;
			case ImageFormat::PNG: ok = EncodePNG(image, writer, 248); break;
			case ImageFormat::JPEG: ok = EncodeJPEG(image, writer, 90); break;
			case ImageFormat::JPEG2000: ok = EncodeJPEG2000(image, writer, 10.0); break;
			case ImageFormat::BMP: ok = EncodeBMP(image, writer); break;
			case ImageFormat::WebP: ok = EncodeWebP(image, writer, 95.0, 1); break;
			case ImageFormat::TGA: ok = EncodeTGA(image, writer); break;
			case ImageFormat::PPM: ok = EncodePPM(image, writer); break;
			default: break;
			}
			// A half-written file would later decode as garbage or not at all: one already at the path stays.
			return ok && file.commit();
		}
	}

	Image Image::Load(const String& path)
	{
		BinaryReader reader;
		if (!reader.open(path))
		{
			LogConcat3(LogLevel::Fail, u"Image::Load() : ファイル\"", path, u"\" を開けませんでした。");
			return Image();
		}
		const ImageFormat format = ImageCodec::DetectFormat(reader, path);
		if (format == ImageFormat::PPM)
		{
			reader.close();
			return ImageCodec::DecodePPM(path);
		}
		if (format == ImageFormat::Unknown)
			return Image();
		Image image = ImageCodec::Decode(reader, format);
		// A decoder may take a read that failed for the end of the data.
		if (reader.hasReadError())
			return Image();
		return image;
	}
}
