#pragma once
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/String.hpp>
#include "Image.hpp"
#include "CodecReport.hpp"
#include "ImageFormat.hpp"

namespace tvl
{
	class IReader;
	class IWriter;

	// Decoders read from the reader's current position and return an empty image on failure;
	// encoders return false on failure. None of them throws.
	namespace ImageCodec
	{
		// By the lower-cased extension; Unknown for anything else.
		ImageFormat FormatFromExtension(const String& path);
		// By the first 16 bytes at the reader's position (which does not move), then by the path.
		ImageFormat DetectFormat(const IReader& reader, const String& path);

		// Unknown is detected first. PPM cannot be decoded from a stream.
		Image Decode(IReader& reader, ImageFormat format = ImageFormat::Unknown);
		// Writes the file with the format's default parameters; a failed encoding leaves no file.
		bool Save(const Image& image, ImageFormat format, const String& path);
		// The line of a save that failed for the reason, naming the file.
		void LogSaveFailure(const String& path, detail::CodecFailure failure) noexcept;

		Image DecodePNG(IReader& reader);
		// 248 selects all five row filters.
		bool EncodePNG(const Image& image, IWriter& writer, int32 filterFlags = 248);

		Image DecodeJPEG(IReader& reader);
		// Quality is clamped to 0..100. Safe to call from several threads.
		bool EncodeJPEG(const Image& image, IWriter& writer, int32 quality = 90);

		Image DecodeJPEG2000(IReader& reader);
		// Rate is clamped to 0..1000.
		bool EncodeJPEG2000(const Image& image, IWriter& writer, double rate = 10.0);

		Image DecodeWebP(IReader& reader);
		// Quality 100 is lossless and keeps every pixel exactly; mode 0 fastest .. 3 smallest.
		bool EncodeWebP(const Image& image, IWriter& writer, double quality = 95.0, int32 mode = 1);

		Image DecodeDDS(IReader& reader);
		bool EncodeDDS(const Image& image, IWriter& writer, DDSType type = DDSType::Uncompressed);

		Image DecodeBMP(IReader& reader);
		bool EncodeBMP(const Image& image, IWriter& writer);

		Image DecodeTGA(IReader& reader);
		bool EncodeTGA(const Image& image, IWriter& writer);

		Image DecodePPM(const String& path);
		// From the reader's position, as the file would be read.
		Image DecodePPM(IReader& reader);
		bool EncodePPM(const Image& image, IWriter& writer);
	}

	// Logs prefix + text + suffix as one line.
	void LogConcat3(LogLevel level, const String& prefix, const String& text, const String& suffix);
}
