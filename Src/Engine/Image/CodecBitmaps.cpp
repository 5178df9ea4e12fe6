/*
 * Reads and writes BMP, TGA and plain-text PPM pictures. Each public function runs a private body
 * under a guard that deals with failed allocations; decoders return an empty image for input they
 * refuse, and encoders return false. The binary readers check the header, read all the pixel bytes
 * and only then create the image, so a truncated file gives no partial picture. PPM goes through a
 * buffered text scanner whose number parser also serves the header lines.
 */
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>
#include <string>
#include <Engine/Foundation/BinaryReader.hpp>
#include <Engine/Foundation/Color.hpp>
#include <Engine/Foundation/Format.hpp>
#include "CodecCommon.hpp"
#include "ImageCodec.hpp"

// BMP (uncompressed), TGA (uncompressed true colour) and plain-text PPM.
namespace tvl
{
	namespace
	{
		// Keeps the sign, which matters for the BMP height.
		int32 ReadLE32s(const uint8* p) { return static_cast<int32>(ReadLE32(p)); }

		// Padded to a multiple of 4 bytes.
		std::size_t BMPRowSize24(uint32 width) { return std::size_t(width) * 3 + width % 4; }

		// Text read the way line and number scanning reads a file: lines of up to 255 characters,
		// numbers separated by any white space.
		class TextScanner
		{
		public:
			explicit TextScanner(IReader& reader) : m_reader(reader) {}

			// Gives the next byte as 0 to 255, or -1 both at the end and on a read error, which
			// callers here cannot tell apart. It reads ahead by up to 64 KiB, so the reader's own
			// position means little once scanning has begun.
			int get()
			{
				if (m_pos == m_end)
				{
					const int64 n = m_reader.read(m_buffer, sizeof(m_buffer));
					if (n <= 0)
						return -1;
					m_pos = 0;
					m_end = static_cast<std::size_t>(n);
				}
				return m_buffer[m_pos++];
			}

			// False at the end of the text.
			bool readLine(std::string& line)
			{
				line.clear();
				int c = get();
				if (c < 0)
					return false;
				while (c >= 0)
				{
					line.push_back(static_cast<char>(c));
					// The newline stays in the line. At 255 characters the line is cut, and the
					// next call continues with the rest.
					if (c == '\n' || line.size() == 255)
						break;
					c = get();
				}
				return true;
			}

			// A line that does not start with "#".
			bool readContentLine(std::string& line)
			{
				while (readLine(line))
					if (line.empty() || line[0] != '#')
						return true;
				return false;
			}

			// Optional sign and decimal digits after white space; the value saturates at the int32 range.
			bool readInt(int32& value)
			{
				int c = get();
				while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
					c = get();
				return ParseInt(c, value, [this] { return get(); }, [this] { unget(); });
			}

			// Shared by the scanner and ScanInts, which supply their own ways to fetch and return
			// a character. The first character c is already taken and white space already skipped.
			// Without a digit it returns false and leaves value as it was.
			template <class Next, class Back>
			static bool ParseInt(int c, int32& value, Next&& next, Back&& back)
			{
				bool negative = false;
				if (c == '+' || c == '-')
				{
					negative = (c == '-');
					c = next();
				}
				if (c < '0' || c > '9')
					return false;
				int64 v = 0;
				while (c >= '0' && c <= '9')
				{
					// The cap is one above the int32 maximum so that -2147483648 can still be
					// reached, and it stops long digit runs from overflowing v. "3000000000" is
					// held at 2147483648 here and clamped to 2147483647 below.
					v = std::min<int64>(v * 10 + (c - '0'), int64(std::numeric_limits<int32>::max()) + 1);
					c = next();
				}
				// The character that ended the number belongs to whatever follows; at the end of
				// the text there is nothing to give back.
				if (c >= 0)
					back();
				v = negative ? -v : v;
				value = static_cast<int32>(std::clamp<int64>(v, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()));
				return true;
			}

		private:
			void unget()
			{
				// One step back is enough: it follows a successful get, which moved m_pos forward
				// within the current buffer.
				if (m_pos > 0)
					--m_pos;
			}

			IReader& m_reader;
			uint8 m_buffer[65536];
			std::size_t m_pos = 0;
			std::size_t m_end = 0;
		};

		// sscanf-style integers from one line; returns how many were read.
		int ScanInts(const std::string& line, int32* values, int count)
		{
			std::size_t pos = 0;
			// The cast keeps bytes above 127 positive, so they are not mistaken for the end marker
			// -1.
			auto next = [&]() -> int { return pos < line.size() ? static_cast<uint8>(line[pos++]) : (++pos, -1); };
			auto back = [&]() { --pos; };
			int read = 0;
			for (; read < count; ++read)
			{
				int c = next();
				while (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')
					c = next();
				// Stops at the first thing that is not a number: "640 480" gives 2, "640 x" gives
				// 1. Callers compare the count with what they need.
				if (!TextScanner::ParseInt(c, values[read], next, back))
					break;
			}
			return read;
		}
	}

	namespace ImageCodec
	{
		// The codecs' bodies; the public functions below run them under the allocation guard.
		static Image ReadBMP(IReader& reader)
		{
			// The 14-byte file header and the 40-byte info header, read in one go.
			uint8 h[54];
			if (reader.read(h, sizeof(h)) != static_cast<int64>(sizeof(h)))
				return Image();
			// Accepts only the 40-byte info header with compression 0, since the field offsets and
			// the raw pixel reading below depend on both.
			if (ReadLE32(h + 14) != 40 || ReadLE32(h + 30) != 0)
				return Image();
			const int32 width = ReadLE32s(h + 18);
			// 64 bits: the magnitude of INT32_MIN does not fit in 32.
			const int64 rawHeight = ReadLE32s(h + 22);
			const int64 height = rawHeight < 0 ? -rawHeight : rawHeight;
			const uint16 bits = ReadLE16(h + 28);
			if (width < 1 || height < 1 || TooLarge(width, height))
				return Image();
			// A positive height means that the bottom row is stored first, a negative one the top
			// row.
			const bool bottomUp = rawHeight > 0;
			const uint32 w = static_cast<uint32>(width), hgt = static_cast<uint32>(height);

			std::vector<uint8> palette;
			std::size_t rowSize = 0;
			if (bits == 8)
			{
				// 256 entries of 4 bytes, so every 8-bit pixel value has an entry and the lookup
				// below needs no range check.
				if (!ReadExactly(reader, palette, 1024))
					return Image();
				// Rounds up to a multiple of 4: width 5 takes 8 bytes a row, width 8 stays at 8.
				rowSize = (std::size_t(w) + 3) & ~std::size_t(3);
			}
			else if (bits == 24)
				rowSize = BMPRowSize24(w);
			else if (bits == 32)
				rowSize = std::size_t(w) * 4;
			else
				return Image();

			std::vector<uint8> data;
			if (!ReadExactly(reader, data, rowSize * hgt))
				return Image();
			Image image = Image::ForOverwrite(w, hgt);
			for (uint32 row = 0; row < hgt; ++row)
			{
				const uint8* s = data.data() + rowSize * row;
				// With 4 rows stored bottom first, file row 0 goes to image row 3.
				Color* out = image[bottomUp ? hgt - 1 - row : row];
				for (uint32 x = 0; x < w; ++x)
				{
					if (bits == 8)
					{
						// Palette entries are stored blue, green, red, and the fourth byte is
						// ignored. 32-bit pixels are treated likewise, so the result is opaque in
						// every depth.
						const uint8* p = &palette[std::size_t(s[x]) * 4];
						out[x] = Color(p[2], p[1], p[0], 255);
					}
					else if (bits == 24)
						out[x] = Color(s[x * 3 + 2], s[x * 3 + 1], s[x * 3], 255);
					else
						out[x] = Color(s[x * 4 + 2], s[x * 4 + 1], s[x * 4], 255);
				}
			}
			return image;
		}

		static bool WriteBMP(const Image& image, IWriter& writer)
		{
			if (image.isEmpty())
				return false;
			const uint32 w = image.width(), h = image.height();
			// 3w + w % 4 always divides by 4: width 5 gives 15 + 1 = 16 and width 3 gives 9 + 3 =
			// 12.
			const std::size_t rowSize = BMPRowSize24(w);
			uint8 header[54] = {};
			header[0] = 'B';
			header[1] = 'M';
			WriteLE32(header + 2, static_cast<uint32>(54 + h * rowSize));
			WriteLE32(header + 10, 54);
			WriteLE32(header + 14, 40);
			WriteLE32(header + 18, w);
			// Written as a positive height, which promises rows from the bottom up; the loop below
			// has to keep that order.
			WriteLE32(header + 22, h);
			WriteLE16(header + 26, 1);
			WriteLE16(header + 28, 24);
			WriteLE32(header + 34, static_cast<uint32>(h * rowSize));
			if (!WriteExactly(writer, header, sizeof(header)))
				return false;
			// The loop overwrites only the first w * 3 bytes, so the padding stays zero in every
			// row. Alpha is not stored.
			std::vector<uint8> row(rowSize, 0);
			// Decrementing inside the test lets the unsigned counter reach row 0 without wrapping:
			// height 3 visits 2, 1, 0.
			for (uint32 y = h; y-- > 0;)
			{
				const Color* src = image[y];
				for (uint32 x = 0; x < w; ++x)
				{
					row[x * 3 + 0] = src[x].b;
					row[x * 3 + 1] = src[x].g;
					row[x * 3 + 2] = src[x].r;
				}
				if (!WriteExactly(writer, row.data(), row.size()))
					return false;
			}
			return true;
		}

		static Image ReadTGA(IReader& reader)
		{
			uint8 h[18];
			if (reader.read(h, sizeof(h)) != static_cast<int64>(sizeof(h)))
				return Image();
			const uint8 idLength = h[0], colorMapType = h[1], imageType = h[2];
			const uint32 width = ReadLE16(h + 12), height = ReadLE16(h + 14);
			const uint8 depth = h[16], descriptor = h[17];
			// Only uncompressed true colour is read: run-length and colour-mapped pixels read as
			// raw ones would be garbage, and other depths have no pixels to give.
			if (imageType != 2 || (depth != 24 && depth != 32))
				return Image();
			if (width == 0 || height == 0 || TooLarge(width, height))
				return Image();
			std::vector<uint8> data;
			// The ID field is read only to move past it. Its length comes from one byte, so it is
			// at most 255.
			if (idLength != 0 && !ReadExactly(reader, data, idLength))
				return Image();
			// A true-colour file may still carry a colour map: it lies before the pixels.
			if (colorMapType != 0)
			{
				// Entry sizes round up to whole bytes: 256 entries of 15 bits take 256 * 2 = 512
				// bytes.
				const std::size_t mapBytes = std::size_t(ReadLE16(h + 5)) * ((h[7] + 7) / 8);
				if (mapBytes != 0 && !ReadExactly(reader, data, mapBytes))
					return Image();
			}
			const std::size_t bytesPerPixel = depth / 8;
			if (!ReadExactly(reader, data, std::size_t(height) * bytesPerPixel * width))
				return Image();
			Image image = Image::ForOverwrite(width, height);
			// Bit 0x20 says that the first stored row is the top one; without it the rows are
			// flipped while copying.
			const bool topFirst = (descriptor & 0x20) != 0;
			for (uint32 row = 0; row < height; ++row)
			{
				const uint8* s = data.data() + std::size_t(row) * width * bytesPerPixel;
				Color* out = image[topFirst ? row : height - 1 - row];
				for (uint32 x = 0; x < width; ++x, s += bytesPerPixel)
					out[x] = Color(s[2], s[1], s[0], depth == 32 ? s[3] : 255);
			}
			return image;
		}

		static bool WriteTGA(const Image& image, IWriter& writer)
		{
			// TGA stores width and height in 16 bits.
			if (image.isEmpty() || image.width() > 0xFFFF || image.height() > 0xFFFF)
				return false;
			uint8 header[18] = {};
			header[2] = 2;
			WriteLE16(header + 12, image.width());
			WriteLE16(header + 14, image.height());
			header[16] = 32;
			// Marks the rows as top first, matching the image's own order, so the pixels can go
			// out in a single write.
			header[17] = 0x20;
			// TGA wants blue before red, and the swap works in place, so it is done on a copy of
			// the caller's image.
			Image bgra = image;
			if (bgra.isEmpty())
				throw std::bad_alloc(); // the copy memory could not hold
			bgra.swapRB();
			return WriteExactly(writer, header, sizeof(header)) && WriteExactly(writer, bgra.data(), bgra.size_bytes());
		}

		static Image ReadPPMFile(const String& path)
		{
			BinaryReader reader;
			if (!reader.open(path))
				return Image();
			Image image = DecodePPM(reader);
			// The text ends where a read fails: the number it cut would be taken as it stands.
			if (reader.hasReadError())
				return Image();
			return image;
		}

		static Image ReadPPM(IReader& reader)
		{
			// Taken before the scanner reads ahead. It backs the size check below, which stops a
			// short file from claiming a huge image: 2 by 2 pixels need at least 2 * 2 * 6 - 1 =
			// 23 bytes. An unknown length is refused.
			const int64 inputBytes = RemainingBytes(reader);
			TextScanner text(reader);
			std::string line;
			if (!text.readLine(line))
				return Image();
			int32 size[2] = {};
			// Width and height must stand on the same line; comment lines before it are skipped.
			if (!text.readContentLine(line) || ScanInts(line, size, 2) != 2)
				return Image();
			if (size[0] < 1 || size[1] < 1 || TooLarge(size[0], size[1]))
				return Image();
			int32 maxValue = 0;
			if (!text.readContentLine(line) || ScanInts(line, &maxValue, 1) != 1 || maxValue < 1 || maxValue > 255)
				return Image();
			// Every pixel takes at least three digits and the spaces between them.
			if (inputBytes < 0 || uint64(size[0]) * uint64(size[1]) * 6 - 1 > static_cast<uint64>(inputBytes))
				return Image();

			Image image = Image::ForOverwrite(static_cast<uint32>(size[0]), static_cast<uint32>(size[1]));
			for (Color& px : image)
			{
				int32 v[3];
				// A file that ends early gives no image rather than one with unset pixels.
				for (int c = 0; c < 3; ++c)
					if (!text.readInt(v[c]))
						return Image();
				// With a maximum of 255 the low byte is used directly. Smaller maxima are scaled,
				// so 5 of 15 becomes a third of full brightness.
				if (maxValue == 255)
					px = Color(static_cast<uint8>(v[0] & 0xFF), static_cast<uint8>(v[1] & 0xFF), static_cast<uint8>(v[2] & 0xFF), 255);
				else
					px = ColorF(double(v[0]) / maxValue, double(v[1]) / maxValue, double(v[2]) / maxValue, 1.0).toColor();
			}
			return image;
		}

		static bool WritePPM(const Image& image, IWriter& writer)
		{
			if (image.isEmpty())
				return false;
			const std::string header = Unicode::NarrowAscii(Format(u"P3\n", image.width(), u' ', image.height(), u"\n255\n"));
			if (!WriteExactly(writer, header.data(), header.size()))
				return false;
			std::string text;
			text.reserve(1 << 16);
			for (const Color& px : image)
			{
				text += std::to_string(px.r);
				text += ' ';
				text += std::to_string(px.g);
				text += ' ';
				text += std::to_string(px.b);
				text += '\n';
				// A pixel takes at most 12 characters ("255 255 255" and a newline), so flushing
				// 16 short of the reserved size keeps the text from outgrowing it.
				if (text.size() >= (1 << 16) - 16)
				{
					if (!WriteExactly(writer, text.data(), text.size()))
						return false;
					text.clear();
				}
			}
			// Writes what is left since the last flush.
			return WriteExactly(writer, text.data(), text.size());
		}

		Image DecodeBMP(IReader& reader)
		{
			return detail::GuardDecode(u"ImageCodec::DecodeBMP", RemainingBytes(reader), [&] { return ReadBMP(reader); });
		}

		bool EncodeBMP(const Image& image, IWriter& writer)
		{
			return detail::GuardEncode(u"ImageCodec::EncodeBMP", image.width(), image.height(), [&] { return WriteBMP(image, writer); });
		}

		Image DecodeTGA(IReader& reader)
		{
			return detail::GuardDecode(u"ImageCodec::DecodeTGA", RemainingBytes(reader), [&] { return ReadTGA(reader); });
		}

		bool EncodeTGA(const Image& image, IWriter& writer)
		{
			return detail::GuardEncode(u"ImageCodec::EncodeTGA", image.width(), image.height(), [&] { return WriteTGA(image, writer); });
		}

		Image DecodePPM(const String& path)
		{
			// Passes -1 where the other decoders give the remaining bytes, because the file is not
			// open yet. The nested call on the opened reader supplies the real count.
			return detail::GuardDecode(u"ImageCodec::DecodePPM", -1, [&] { return ReadPPMFile(path); });
		}

		Image DecodePPM(IReader& reader)
		{
			return detail::GuardDecode(u"ImageCodec::DecodePPM", RemainingBytes(reader), [&] { return ReadPPM(reader); });
		}

		bool EncodePPM(const Image& image, IWriter& writer)
		{
			return detail::GuardEncode(u"ImageCodec::EncodePPM", image.width(), image.height(), [&] { return WritePPM(image, writer); });
		}
	}
}
