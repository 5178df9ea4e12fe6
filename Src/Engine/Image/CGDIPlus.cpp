/*
 * Decodes GIF and TIFF pictures, hands the other formats to ImageCodec, and writes GIF, animated
 * GIF and TIFF files. Decoders fill images through callbacks, and a failed decode gives an empty
 * result. Saving encodes into memory first and then replaces the target file in one commit, so a
 * failure on the way leaves the path alone. The animated GIF is spliced from single-frame GIFs
 * made here, which works only while their byte layout and shared palette stay fixed. init has to
 * run before saving, because the encoder flags start false.
 */
#include "CGDIPlus.hpp"
#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/FileReplacement.hpp>
#include <Engine/Foundation/MemoryWriter.hpp>
#include <Platform/Image/ImageFiles.hpp>
#include "CodecCommon.hpp"
#include "CodecReport.hpp"
#include "GIFEncoder.hpp"
#include "Image.hpp"
#include "ImageCodec.hpp"

namespace tvl
{
	namespace
	{
		// 6 bytes of signature, 7 of screen descriptor and 256 * 3 = 768 of table make 781; the
		// 8-byte control extension then puts the image descriptor at 789. The head is built and
		// the animation cut at these same offsets.
		constexpr std::size_t GlobalTableEnd = 781; // signature, screen descriptor and the 256-entry table
		constexpr std::size_t ImageDescriptorStart = 789; // after the frame's graphic control extension
		constexpr uint8 TransparentIndex = 255;

		// 216 colours of a 6-level cube, then 39 greys between the cube's greys; 255 is transparent.
		struct FixedPalette
		{
			std::array<uint8, 768> table{};

			FixedPalette()
			{
				// The index is red * 36 + green * 6 + blue with levels 0 to 5. Index 47 has levels
				// 1, 1 and 5, so its colour is (51, 51, 255).
				for (int i = 0; i < 216; ++i)
				{
					table[i * 3 + 0] = static_cast<uint8>((i / 36) * 51);
					table[i * 3 + 1] = static_cast<uint8>(((i / 6) % 6) * 51);
					table[i * 3 + 2] = static_cast<uint8>((i % 6) * 51);
				}
				// Fills indices 216 to 254 with greys from 6 (k = 1) to 248 (k = 39). Index 255 is
				// left for transparency.
				for (int k = 1; k <= 39; ++k)
				{
					const uint8 v = static_cast<uint8>(k * 255 / 40);
					table[(215 + k) * 3 + 0] = table[(215 + k) * 3 + 1] = table[(215 + k) * 3 + 2] = v;
				}
			}

			static int32 Distance(const Color& c, int32 r, int32 g, int32 b)
			{
				return (c.r - r) * (c.r - r) + (c.g - g) * (c.g - g) + (c.b - b) * (c.b - b);
			}

			// Compares two candidates, the nearest cube colour and a nearby grey, instead of
			// searching the whole table. For (128, 128, 128) the cube offers 153 at squared
			// distance 1875 and the grey ramp offers 127 at distance 3, so index 235 wins. A tie
			// goes to the cube.
			uint8 map(const Color& c) const
			{
				// GIF has no partial transparency, so alpha is cut at the middle: 127 becomes
				// transparent, 128 fully opaque.
				if (c.a < 128)
					return TransparentIndex;
				// Adding 25 rounds to the nearest level: 25 gives 0, 26 gives 1 and 255 gives 5,
				// so the cube index cannot pass 215.
				const int32 ri = (c.r + 25) / 51, gi = (c.g + 25) / 51, bi = (c.b + 25) / 51;
				const int32 cube = ri * 36 + gi * 6 + bi;
				const int32 grey = (c.r + c.g + c.b) / 3;
				// The clamp keeps k inside the ramp: grey 0 would give 0 and grey 255 would give
				// 40, neither of which has a ramp entry.
				const int32 k = std::clamp((grey * 40 + 127) / 255, 1, 39);
				const int32 greyIndex = 215 + k;
				const int32 dc = Distance(c, table[cube * 3], table[cube * 3 + 1], table[cube * 3 + 2]);
				const int32 dg = Distance(c, table[greyIndex * 3], table[greyIndex * 3 + 1], table[greyIndex * 3 + 2]);
				return static_cast<uint8>(dg < dc ? greyIndex : cube);
			}
		};

		const FixedPalette& Palette()
		{
			static const FixedPalette palette;
			return palette;
		}

		// The single-frame GIF the splice expects.
		bool EncodeSingleFrameGIF(const Image& image, IWriter& writer)
		{
			// The width and height fields of a GIF are 16 bits wide.
			if (image.isEmpty() || image.width() > 0xFFFF || image.height() > 0xFFFF)
				return false;
			const FixedPalette& palette = Palette();
			// The extra 10 bytes hold the image descriptor. Zero filling supplies the fields not
			// set below, such as the frame's left and top position.
			std::vector<uint8> head(ImageDescriptorStart + 10, 0);
			std::memcpy(head.data(), "GIF89a", 6);
			WriteLE16(&head[6], image.width());
			WriteLE16(&head[8], image.height());
			// Announces a global colour table of 2^(7 + 1) = 256 entries.
			head[10] = 0xF7;
			std::memcpy(&head[13], palette.table.data(), palette.table.size());
			// The 0x01 flag makes TransparentIndex take effect. The delay stays zero, since an
			// animation replaces this whole block with its own.
			static constexpr uint8 Control[8] = { 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, TransparentIndex, 0x00 };
			std::memcpy(&head[GlobalTableEnd], Control, sizeof(Control));
			uint8* desc = &head[ImageDescriptorStart];
			desc[0] = 0x2C;
			WriteLE16(desc + 5, image.width());
			WriteLE16(desc + 7, image.height());
			desc[9] = 0x00;
			if (!WriteExactly(writer, head.data(), head.size()))
				return false;

			std::vector<uint8> indices(image.num_pixels());
			std::transform(image.begin(), image.end(), indices.begin(), [&](const Color& c) { return palette.map(c); });
			if (!detail::WriteGIFImageData(writer, indices.data(), indices.size(), 8))
				return false;
			const uint8 trailer = 0x3B;
			return WriteExactly(writer, &trailer, 1);
		}

		bool IsFramed(ImageFormat format)
		{
			return format == ImageFormat::GIF || format == ImageFormat::TIFF;
		}

		// Every frame of a GIF or TIFF, decoded straight into the images; the TIFF pages left out
		// go to `skipped`.
		std::vector<Image> DecodeFrames(IReader& reader, ImageFormat format, bool firstOnly, std::vector<platform::SkippedPage>* skipped = nullptr)
		{
			InputBytes bytes;
			if (!TakeRemaining(reader, bytes))
				return {};
			std::vector<Image> frames;
			// The decoder asks for a buffer per frame and writes into the image just added, so
			// that image must stay the last one until the frame is done. A null answer tells it
			// that there is no memory to write to.
			const platform::FrameTarget target = [&frames](uint32 width, uint32 height) -> uint8* {
				frames.push_back(Image::ForOverwrite(width, height));
				return frames.back().isEmpty() ? nullptr : frames.back().dataAsUint8();
			};
			const platform::PageSkipped skip = [&](const platform::SkippedPage& page) {
				// A page that had already been given a buffer left its image at the end of the
				// list; one skipped earlier added nothing, and popping then would remove a good
				// page.
				if (page.given)
					frames.pop_back();
				if (skipped)
					skipped->push_back(page);
			};
			platform::DecodeNotes notes;
			const bool ok = format == ImageFormat::GIF
				? platform::DecodeGIF(bytes.data, bytes.size, firstOnly, Image::MaxSide, target, &notes)
				: platform::DecodeTIFF(bytes.data, bytes.size, firstOnly, Image::MaxSide, target, skip, &notes);
			if (!ok)
			{
				if (notes.tooLarge)
					detail::CodecReport::Note(detail::CodecFailure::TooLarge);
				// Frames decoded before the failure are dropped too, so callers can read an empty
				// list as failure.
				frames.clear();
			}
			return frames;
		}

		// "2 ページ目、5 ページ目以降": the pages left out, counted from 1.
		String SkippedPagesText(const std::vector<platform::SkippedPage>& pages)
		{
			String text;
			for (const platform::SkippedPage& page : pages)
			{
				if (!text.empty())
					text += u"、";
				text += Format(page.page + 1, page.laterToo ? u" ページ目以降" : u" ページ目");
			}
			return text;
		}

		// The other formats the engine reads, as one picture.
		Image DecodeSingle(IReader& reader, ImageFormat format)
		{
			if (format == ImageFormat::PPM)
				return ImageCodec::DecodePPM(reader);
			if (format == ImageFormat::Unknown || IsFramed(format))
				return Image();
			return ImageCodec::Decode(reader, format);
		}

		// Writes the whole file or nothing.
		bool WriteFile(const String& path, const MemoryReader& bytes)
		{
			detail::FileReplacement replacement(path);
			if (!replacement.isOpen())
				return false;
			const bool ok = WriteExactly(replacement.writer(), bytes.data(), static_cast<std::size_t>(bytes.size()));
			return ok && replacement.commit();
		}
	}

	// The caller owns the returned object and must call init on it before saving.
	ITovelGDIPlus* ITovelGDIPlus::Create()
	{
		return new CGDIPlus();
	}

	bool CGDIPlus::init()
	{
		if (!LibraryStarts)
		{
			LogMessage(LogLevel::Error, 72);
			return false;
		}
		m_hasTIFFEncoder = OfferTIFFEncoder;
		m_hasGIFEncoder = OfferGIFEncoder;
		if (!m_hasTIFFEncoder)
			LogMessage(LogLevel::Warning, 73);
		if (!m_hasGIFEncoder)
			LogMessage(LogLevel::Warning, 74);
		return true;
	}

	Image CGDIPlus::decode(IReader& reader)
	{
		return detail::GuardDecode(u"CGDIPlus::decode", RemainingBytes(reader), [&] {
			const ImageFormat format = ImageCodec::DetectFormat(reader, String());
			if (!IsFramed(format))
				return DecodeSingle(reader, format);
			std::vector<Image> frames = DecodeFrames(reader, format, true);
			return frames.empty() ? Image() : std::move(frames.front());
		});
	}

	bool CGDIPlus::saveGIF(const String& path, const Image& image)
	{
		// Checked here as well as in encodeGIF, so that a missing encoder returns false without
		// being logged as a failed save.
		if (!m_hasGIFEncoder)
			return false;
		return saveEncoded(path, image, [this](IWriter& writer, const Image& picture) { return encodeGIF(writer, picture); });
	}

	bool CGDIPlus::encodeGIF(IWriter& writer, const Image& image)
	{
		if (!m_hasGIFEncoder)
			return false;
		return detail::GuardEncode(u"CGDIPlus::encodeGIF", image.width(), image.height(), [&] {
			// Encoded whole first, so the writer gets the file in one write or not at all.
			MemoryWriter bytes;
			if (!EncodeSingleFrameGIF(image, bytes))
				return false;
			const MemoryReader encoded = bytes.retrieve();
			return WriteExactly(writer, encoded.data(), static_cast<std::size_t>(encoded.size()));
		});
	}

	bool CGDIPlus::saveTIFF(const String& path, const Image& image)
	{
		if (!m_hasTIFFEncoder)
			return false;
		return saveEncoded(path, image, [this](IWriter& writer, const Image& picture) { return encodeTIFF(writer, picture); });
	}

	bool CGDIPlus::encodeTIFF(IWriter& writer, const Image& image)
	{
		if (!m_hasTIFFEncoder || image.isEmpty())
			return false;
		return detail::GuardEncode(u"CGDIPlus::encodeTIFF", image.width(), image.height(), [&] {
			std::vector<uint8> bytes;
			if (!platform::EncodeTIFF(image.dataAsUint8(), image.width(), image.height(), bytes))
				return false;
			return WriteExactly(writer, bytes.data(), bytes.size());
		});
	}

	// Encoded into memory, then written whole or not at all. An encoding that fails is told with the file's
	// name; a failed write is told by the part file.
	bool CGDIPlus::saveEncoded(const String& path, const Image& image, const std::function<bool(IWriter&, const Image&)>& encode)
	{
		// Set up before the encoder runs, so that a reason noted further down can be fetched
		// afterwards; without one the log says NotEncoded. An empty image returns false without a
		// log entry.
		detail::CodecReport report;
		try
		{
			MemoryWriter bytes;
			if (!encode(bytes, image))
			{
				if (!image.isEmpty())
					ImageCodec::LogSaveFailure(path, report.failureOr(detail::CodecFailure::NotEncoded));
				return false;
			}
			return WriteFile(path, bytes.retrieve());
		}
		catch (const std::bad_alloc&)
		{
			ImageCodec::LogSaveFailure(path, detail::CodecFailure::OutOfMemory);
			return false;
		}
	}

	std::vector<Image> CGDIPlus::loadFrames(const String& path)
	{
		// Lives outside the try block because the log line after it needs the reason, including
		// one noted in the catch handler.
		detail::CodecReport report;
		try
		{
			BinaryReader reader;
			if (!reader.open(path))
				return {};
			std::vector<Image> frames = readFrames(reader, path);
			if (!frames.empty())
				return frames;
			// Noted only after decoding gave nothing, so the log can tell a broken read from
			// broken content.
			if (reader.hasReadError())
				detail::CodecReport::Note(detail::CodecFailure::ReadError);
		}
		catch (const std::bad_alloc&)
		{
			detail::CodecReport::Note(detail::CodecFailure::OutOfMemory);
		}
		Log(LogLevel::Fail, u"CGDIPlus::loadFrames() : ファイル\"", path, u"\" を読み込めませんでした (", detail::CodecFailureText(report.failure()), u")");
		return {};
	}

	std::vector<Image> CGDIPlus::readFrames(BinaryReader& reader, const String& path)
	{
		const ImageFormat format = ImageCodec::DetectFormat(reader, path);
		if (IsFramed(format))
		{
			std::vector<platform::SkippedPage> skipped;
			std::vector<Image> frames = DecodeFrames(reader, format, false, &skipped);
			// Bytes cut short by a read error may still decode in part, so the frames are
			// discarded and loadFrames reports the error.
			if (reader.hasReadError())
				return {};
			// The frames no longer number as the file's pages do.
			if (!skipped.empty())
				Log(LogLevel::Warning, u"CGDIPlus::loadFrames() : \"", path, u"\" の ", SkippedPagesText(skipped), u"を読み込めなかったため、除きました。");
			return frames;
		}
		// Only records the reason: DecodeSingle then returns an empty image for this format, which
		// ends in an empty list.
		if (format == ImageFormat::Unknown)
			NoteUnknownFormat(reader.size());
		Image image = DecodeSingle(reader, format);
		if (image.isEmpty() || reader.hasReadError())
			return {};
		std::vector<Image> frames;
		frames.push_back(std::move(image));
		return frames;
	}

	bool CGDIPlus::saveAnimatedGIF(const String& path, const std::vector<Image>& frames, const uint16 delay)
	{
		if (!m_hasGIFEncoder || frames.empty())
			return false;
		try
		{
			return writeAnimatedGIF(path, frames, delay);
		}
		catch (const std::bad_alloc&)
		{
			ImageCodec::LogSaveFailure(path, detail::CodecFailure::OutOfMemory);
			return false;
		}
	}

	bool CGDIPlus::writeAnimatedGIF(const String& path, const std::vector<Image>& frames, const uint16 delay)
	{
		// The application extension that asks viewers to repeat the animation; its loop count of
		// zero means without end.
		static constexpr uint8 Loop[19] = { 0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00 };
		// Stands in for each frame's own control block. 0x09 clears the frame's area before the
		// next one and turns transparency on. The delay is in hundredths of a second, low byte
		// first: 300 is stored as 0x2C, 0x01.
		const uint8 control[8] = { 0x21, 0xF9, 0x04, 0x09, static_cast<uint8>(delay & 0xFF), static_cast<uint8>(delay >> 8), TransparentIndex, 0x00 };

		// A cut-off animation would still look like a GIF: only a complete one takes the path.
		detail::FileReplacement replacement(path);
		if (!replacement.isOpen())
			return false;
		BinaryWriter& file = replacement.writer();

		// The first frame's header gives the logical screen; later frames keep their own sizes
		// in their image descriptors, and viewers clip what reaches beyond the screen.
		for (std::size_t i = 0; i < frames.size(); ++i)
		{
			const Image& frame = frames[i];
			// One empty frame gives up the whole animation; returning before commit leaves the
			// target path as it was.
			if (frame.isEmpty())
				return false;
			MemoryWriter encoded;
			if (!encodeGIF(encoded, frame))
			{
				ImageCodec::LogSaveFailure(path, detail::CodecFailure::NotEncoded);
				return false;
			}
			const MemoryReader bytes = encoded.retrieve();
			// Keeps the unsigned length size - 1 - 789 below from wrapping round.
			if (bytes.size() < 790)
				return false;
			const uint8* data = bytes.data();
			const std::size_t size = static_cast<std::size_t>(bytes.size());
			// Only the first frame contributes the header and colour table. Later frames can go
			// without because all of them are mapped to the same fixed palette.
			if (i == 0 && !(WriteExactly(file, data, GlobalTableEnd) && WriteExactly(file, Loop, sizeof(Loop))))
				return false;
			// Copies from the image descriptor up to, but not including, the trailer: an encoded
			// frame of 1000 bytes adds 8 + 210 bytes. A trailer kept in the middle would end the
			// file there.
			if (!WriteExactly(file, control, sizeof(control))
				|| !WriteExactly(file, data + ImageDescriptorStart, size - 1 - ImageDescriptorStart))
				return false;
		}
		const uint8 trailer = 0x3B;
		if (!WriteExactly(file, &trailer, 1))
			return false;
		return replacement.commit();
	}
}
