/*
 * Picks a codec for an image and runs it. Loading looks at the first bytes, then the path, and
 * calls the matching decoder; saving switches on the format its caller gives and, for most
 * formats, encodes into a replacement of the target file. The cause of a failure travels beside
 * the return values, through a per-thread chain of CodecReport objects: Load and Save each open
 * one on the stack, the code beneath notes a cause, and the log line takes its text from there.
 * GIF decoding and both directions of TIFF go through GDI+, so they need an existing engine.
 */
#include "ImageCodec.hpp"
#include <cstring>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/FileReplacement.hpp>
#include "CodecCommon.hpp"
#include "CodecReport.hpp"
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

		// ASCII letters only, as String::lowercased folds them.
		char16_t LowerAscii(char16_t c)
		{
			return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
		}

		// Only text is folded, so lower must already be in lower case: "PNG" as the second
		// argument would match nothing.
		bool EqualsIgnoringCase(StringView text, StringView lower)
		{
			if (text.size() != lower.size())
				return false;
			for (std::size_t i = 0; i < text.size(); ++i)
				if (LowerAscii(text[i]) != lower[i])
					return false;
			return true;
		}

		bool EndsWithIgnoringCase(StringView text, StringView lower)
		{
			// The size test has to come first, as the unsigned subtraction would wrap for a
			// shorter text. For "a.tga" and ".tga" the tail starts at 5 - 4 = 1.
			return text.size() >= lower.size() && EqualsIgnoringCase(text.substr(text.size() - lower.size()), lower);
		}

		ITovelGDIPlus* GDIPlus()
		{
			// Null without an engine, so callers test the result before using it.
			return TovelEngine::Exists() ? TovelEngine::GetGDIPlus() : nullptr;
		}
	}

	namespace detail
	{
		namespace
		{
			// The innermost report open on this thread, or null. Being per thread, it keeps
			// decoders running side by side from mixing their causes.
			thread_local CodecReport* t_report = nullptr;
		}

		const char16_t* CodecFailureText(CodecFailure failure)
		{
			switch (failure)
			{
			case CodecFailure::NoData: return u"画像のデータがありません";
			case CodecFailure::UnknownFormat: return u"画像の形式を判別できません";
			case CodecFailure::TooLarge: return u"画像の幅か高さが上限の 8192 を超えています";
			case CodecFailure::Unsupported: return u"対応していない種類の画像です";
			case CodecFailure::OutOfMemory: return OutOfMemoryReason;
			case CodecFailure::ReadError: return u"ファイルの読み込みに失敗しました";
			case CodecFailure::NotEncoded: return u"画像を符号化できませんでした";
			// None shares the text of Damaged, so a decoder that returns an empty image without
			// noting a cause is reported as broken data.
			case CodecFailure::None:
			case CodecFailure::Damaged: break;
			}
			return u"画像のデータが壊れているか、途中で切れています";
		}

		// Reports nest like a stack: each remembers the one it covers and the destructor puts that
		// back. They must therefore end in reverse order on the thread that made them, as local
		// variables do.
		CodecReport::CodecReport() noexcept
			: m_outer(t_report)
		{
			t_report = this;
		}

		CodecReport::~CodecReport()
		{
			t_report = m_outer;
		}

		bool CodecReport::Note(CodecFailure failure) noexcept
		{
			if (!t_report)
				return false;
			// The first cause wins, being nearest to the origin: TooLarge followed by ReadError
			// stays TooLarge. The result is true even then, since it tells that a report is open,
			// not that this cause was stored.
			if (t_report->m_failure == CodecFailure::None)
				t_report->m_failure = failure;
			return true;
		}

		void ReportDecodeFailure(const char16_t* decoder, CodecFailure failure, int64 dataBytes) noexcept
		{
			// Note runs for every cause. A line is written here only when no report is open and
			// memory ran out; other causes without a report stay silent.
			if (CodecReport::Note(failure) || failure != CodecFailure::OutOfMemory)
				return;
			Log(LogLevel::Fail, decoder, u"() : ", dataBytes, u" バイトのデータから画像を読み込めませんでした (", OutOfMemoryReason, u")");
		}

		void ReportEncodeOutOfMemory(const char16_t* encoder, uint32 width, uint32 height) noexcept
		{
			if (CodecReport::Note(CodecFailure::OutOfMemory))
				return;
			Log(LogLevel::Fail, encoder, u"() : ", width, u" x ", height, u" の画像を符号化できませんでした (", OutOfMemoryReason, u")");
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
			// Compared in place: telling a format allocates nothing.
			const std::size_t dot = path.rfind(u'.');
			if (dot == String::npos)
				return ImageFormat::Unknown;
			// The last dot may belong to a folder: "a.b/c" gives "b/c", which matches no name
			// below and ends as Unknown. A trailing dot gives an empty extension, with the same
			// result.
			const StringView ext = StringView(path).substr(dot + 1);
			if (EqualsIgnoringCase(ext, u"dds")) return ImageFormat::DDS;
			if (EqualsIgnoringCase(ext, u"png")) return ImageFormat::PNG;
			if (EqualsIgnoringCase(ext, u"jpg") || EqualsIgnoringCase(ext, u"jpeg")) return ImageFormat::JPEG;
			if (EqualsIgnoringCase(ext, u"jp2")) return ImageFormat::JPEG2000;
			if (EqualsIgnoringCase(ext, u"bmp")) return ImageFormat::BMP;
			if (EqualsIgnoringCase(ext, u"webp")) return ImageFormat::WebP;
			if (EqualsIgnoringCase(ext, u"gif")) return ImageFormat::GIF;
			if (EqualsIgnoringCase(ext, u"tif") || EqualsIgnoringCase(ext, u"tiff")) return ImageFormat::TIFF;
			if (EqualsIgnoringCase(ext, u"tga")) return ImageFormat::TGA;
			if (EqualsIgnoringCase(ext, u"ppm")) return ImageFormat::PPM;
			return ImageFormat::Unknown;
		}

		ImageFormat DetectFormat(const IReader& reader, const String& path)
		{
			if (!reader.isOpened())
				return ImageFormat::Unknown;
			uint8 b[FormatSignatureBytes] = {};
			// Data shorter than the buffer is Unknown whatever its name, because the path is
			// consulted only further down.
			if (reader.lookahead(b, sizeof(b)) != static_cast<int64>(sizeof(b)))
				return ImageFormat::Unknown;

			static constexpr uint8 PNGSignature[8] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A };
			static constexpr uint8 JP2Signature[12] = { 0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A };
			static constexpr uint8 TIFFLittle[4] = { 0x49, 0x49, 0x2A, 0x00 };
			static constexpr uint8 TIFFBig[4] = { 0x4D, 0x4D, 0x00, 0x2A };

			if (BytesAre(b, "DDS ", 4))
				return ImageFormat::DDS;
			if (std::memcmp(b, PNGSignature, 8) == 0)
				return ImageFormat::PNG;
			// The segment's name sits at offset 6: the start marker takes bytes 0 and 1, the
			// segment marker 2 and 3, its length 4 and 5.
			if (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF
				&& ((b[3] == 0xE0 && BytesAre(b + 6, "JFIF", 4)) || (b[3] == 0xE1 && BytesAre(b + 6, "Exif", 4))))
				return ImageFormat::JPEG;
			if (std::memcmp(b, JP2Signature, 12) == 0)
				return ImageFormat::JPEG2000;
			if (BytesAre(b, "BM", 2))
				return ImageFormat::BMP;
			// Bytes 4 to 7 hold the RIFF size, which differs by file, so they are skipped.
			if (BytesAre(b, "RIFF", 4) && BytesAre(b + 8, "WEBPVP8", 7))
				return ImageFormat::WebP;
			if (BytesAre(b, "GIF", 3))
				return ImageFormat::GIF;
			if (std::memcmp(b, TIFFLittle, 4) == 0 || std::memcmp(b, TIFFBig, 4) == 0)
				return ImageFormat::TIFF;
			// Names count only after the signatures above, so a PNG file called "x.ppm" is still
			// read as PNG.
			if (EndsWithIgnoringCase(path, u".ppm") || BytesAre(b, "P3", 2))
				return ImageFormat::PPM;
			// TGA has no leading signature to test, so the name alone decides.
			if (EndsWithIgnoringCase(path, u".tga"))
				return ImageFormat::TGA;
			return ImageFormat::Unknown;
		}

		Image Decode(IReader& reader, ImageFormat format)
		{
			// With an empty path the name tests cannot match, so a TGA stream is not detected and
			// its format must be passed in.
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
			// PPM ends here too, even when detected by its "P3", and gives an empty image.
			default: return Image();
			}
		}

		bool Save(const Image& image, const ImageFormat format, const String& path)
		{
			detail::CodecReport report;
			try
			{
				// This first switch finishes the formats whose savers take the path themselves and
				// turns away unknown values before the replacement file is created.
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
				// Quality 95 is below the lossless 100, so pixels may change when the file is
				// loaded again.
				case ImageFormat::WebP: ok = EncodeWebP(image, writer, 95.0, 1); break;
				case ImageFormat::TGA: ok = EncodeTGA(image, writer); break;
				case ImageFormat::PPM: ok = EncodePPM(image, writer); break;
				default: break;
				}
				// A failed write is told by the part file as it gives up; a failed encoding is told here.
				if (!ok && !detail::BinaryWriterAccess::WriteError(writer))
					LogSaveFailure(path, report.failureOr(detail::CodecFailure::NotEncoded));
				// A half-written file would later decode as garbage or not at all: one already at the path stays.
				return ok && file.commit();
			}
			catch (const std::bad_alloc&)
			{
				LogSaveFailure(path, detail::CodecFailure::OutOfMemory);
				return false;
			}
		}

		void LogSaveFailure(const String& path, detail::CodecFailure failure) noexcept
		{
			Log(LogLevel::Fail, u"Image::save() : ファイル\"", path, u"\" を保存できませんでした (", detail::CodecFailureText(failure), u")");
		}
	}

	Image Image::Load(const String& path)
	{
		// Declared outside the try block because the catch handler still notes into it and the log
		// line at the end reads it.
		detail::CodecReport report;
		try
		{
			BinaryReader reader;
			if (!reader.open(path))
			{
				LogConcat3(LogLevel::Fail, u"Image::Load() : ファイル\"", path, u"\" を開けませんでした。");
				return Image();
			}
			const ImageFormat format = ImageCodec::DetectFormat(reader, path);
			Image image;
			if (format == ImageFormat::PPM)
			{
				// DecodePPM works from the path, so this reader lets go of the file first.
				reader.close();
				image = ImageCodec::DecodePPM(path);
			}
			else if (format == ImageFormat::Unknown)
				NoteUnknownFormat(reader.size());
			else
				image = ImageCodec::Decode(reader, format);
			// A decoder may take a read that failed for the end of the data.
			if (reader.hasReadError())
			{
				// An earlier cause from the decoder is kept. Clearing drops a picture that may be
				// only partly filled and sends control on to the failure line.
				detail::CodecReport::Note(detail::CodecFailure::ReadError);
				image.clear();
			}
			if (!image.isEmpty())
				return image;
		}
		catch (const std::bad_alloc&)
		{
			detail::CodecReport::Note(detail::CodecFailure::OutOfMemory);
		}
		Log(LogLevel::Fail, u"Image::Load() : ファイル\"", path, u"\" を読み込めませんでした (", detail::CodecFailureText(report.failure()), u")");
		return Image();
	}
}
