/*
 * Converts pictures to and from DDS data, as plain pixels or as DXT1, DXT3 and DXT5 blocks of 4x4
 * pixels. Reading picks the layout from the codes and masks of a 128-byte header, loads the whole
 * payload and hands each block to decoders that write straight into the image. Writing gathers
 * each block into 16 pixels, encodes it into a buffer and sends that after the header. In DXT3 and
 * DXT5 an 8-byte alpha half precedes the 8-byte colour half.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/IReader.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecCommon.hpp"
#include "ImageCodec.hpp"

namespace tvl
{
	namespace
	{
		constexpr uint32 FourCC(char a, char b, char c, char d)
		{
			return uint32(uint8(a)) | (uint32(uint8(b)) << 8) | (uint32(uint8(c)) << 16) | (uint32(uint8(d)) << 24);
		}

		constexpr uint32 CubeMapBit = 0x200;

		struct RGB
		{
			int32 r, g, b;
		};

		// Shifts each field to the top of its byte and leaves the low bits zero, so a red of 31
		// becomes 248.
		RGB Widen565(uint16 c)
		{
			return { (c >> 11) << 3, ((c >> 5) & 63) << 2, (c & 31) << 3 };
		}

		// Writes a decoded 4x4 block; pixels beyond the image edge are dropped.
		template <class PixelFn>
		void ForBlockPixels(Image& image, uint32 bx, uint32 by, PixelFn&& fn)
		{
			for (uint32 row = 0; row < 4; ++row)
			{
				const uint32 y = by * 4 + row;
				if (y >= image.height())
					break;
				for (uint32 col = 0; col < 4; ++col)
				{
					const uint32 x = bx * 4 + col;
					if (x >= image.width())
						break;
					fn(image[y][x], row * 4 + col);
				}
			}
		}

		// Decodes two 565 endpoints and a 2-bit palette index per pixel. Alpha is not written, so
		// the caller must set it or run an alpha decoder on the same block.
		void DecodeColorBlock(const uint8* block, Image& image, uint32 bx, uint32 by)
		{
			const uint16 c0 = ReadLE16(block);
			const uint16 c1 = ReadLE16(block + 2);
			const uint32 indices = ReadLE32(block + 4);
			const RGB e0 = Widen565(c0), e1 = Widen565(c1);
			RGB colors[4] = { e0, e1, {}, {} };
			// The endpoints, compared as packed numbers, select the palette: a greater first one
			// gives two blends at thirds, otherwise one midpoint and black. With reds 248 and 0
			// the thirds are 165 and 83.
			if (c0 > c1)
			{
				colors[2] = { (2 * e0.r + e1.r + 1) / 3, (2 * e0.g + e1.g + 1) / 3, (2 * e0.b + e1.b + 1) / 3 };
				colors[3] = { (e0.r + 2 * e1.r + 1) / 3, (e0.g + 2 * e1.g + 1) / 3, (e0.b + 2 * e1.b + 1) / 3 };
			}
			else
			{
				colors[2] = { (e0.r + e1.r + 1) / 2, (e0.g + e1.g + 1) / 2, (e0.b + e1.b + 1) / 2 };
				colors[3] = { 0, 0, 0 };
			}
			ForBlockPixels(image, bx, by, [&](Color& px, uint32 n) {
				const RGB& c = colors[(indices >> (2 * n)) & 3];
				px.r = static_cast<uint8>(c.r);
				px.g = static_cast<uint8>(c.g);
				px.b = static_cast<uint8>(c.b);
			});
		}

		void DecodeDXT3Alpha(const uint8* block, Image& image, uint32 bx, uint32 by)
		{
			ForBlockPixels(image, bx, by, [&](Color& px, uint32 n) {
				const uint16 row = ReadLE16(block + 2 * (n / 4));
				// Four bits a pixel; 17 spreads 0 to 15 evenly over 0 to 255, so 8 becomes 136.
				px.a = static_cast<uint8>(17 * ((row >> (4 * (n % 4))) & 15));
			});
		}

		void DecodeDXT5Alpha(const uint8* block, Image& image, uint32 bx, uint32 by)
		{
			const int32 a0 = block[0], a1 = block[1];
			uint64 bits = 0;
			for (int i = 0; i < 6; ++i)
				bits |= uint64(block[2 + i]) << (8 * i);
			int32 values[8] = { a0, a1 };
			// A greater a0 gives six blends; otherwise there are four, and codes 6 and 7 are fixed
			// at 0 and 255. For 255 and 0, code 2 is 6 * 255 / 7 = 218.
			if (a0 > a1)
				for (int k = 2; k < 8; ++k)
					values[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
			else
			{
				for (int k = 2; k < 6; ++k)
					values[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
				values[6] = 0;
				values[7] = 255;
			}
			ForBlockPixels(image, bx, by, [&](Color& px, uint32 n) {
				px.a = static_cast<uint8>(values[(bits >> (3 * n)) & 7]);
			});
		}

		// The 16 pixels of the block at (bx, by); the image sides are multiples of 4 when encoding.
		std::array<Color, 16> GatherBlock(const Image& image, uint32 bx, uint32 by)
		{
			std::array<Color, 16> px{};
			for (uint32 row = 0; row < 4; ++row)
				for (uint32 col = 0; col < 4; ++col)
					px[row * 4 + col] = image[by * 4 + row][bx * 4 + col];
			return px;
		}

		uint16 To565(const int32 c[3])
		{
			return static_cast<uint16>(((c[0] >> 3) << 11) | ((c[1] & 0xFC) << 3) | (c[2] >> 3));
		}

		// Fits a line through the 16 colours: the channel with the widest range supplies the
		// endpoints and the others follow it by least squares. Each pixel then takes the nearest
		// of four palette colours. Alpha is ignored.
		void EncodeColorBlock(const std::array<Color, 16>& px, uint8* out)
		{
			int32 ch[16][3];
			for (int i = 0; i < 16; ++i)
			{
				ch[i][0] = px[i].r;
				ch[i][1] = px[i].g;
				ch[i][2] = px[i].b;
			}
			int32 lo[3] = { 255, 255, 255 }, hi[3] = { 0, 0, 0 };
			for (int i = 0; i < 16; ++i)
				for (int c = 0; c < 3; ++c)
				{
					lo[c] = std::min(lo[c], ch[i][c]);
					hi[c] = std::max(hi[c], ch[i][c]);
				}
			int k = 0;
			for (int c = 1; c < 3; ++c)
				if (hi[c] - lo[c] > hi[k] - lo[k])
					k = c;

			int32 e0[3], e1[3];
			e0[k] = hi[k];
			e1[k] = lo[k];
			// The least-squares line of each other channel against channel k. Products of the sums
			// pass 2^31 on bright blocks, so they are taken in 64 bits; the endpoints come out the same.
			int64 S = 0, Q = 0;
			for (int i = 0; i < 16; ++i)
			{
				S += ch[i][k];
				Q += int64(ch[i][k]) * ch[i][k];
			}
			for (int j = 0; j < 3; ++j)
			{
				if (j == k)
					continue;
				// A flat channel needs no fit. This also guards the division below: if channel k
				// is flat, its range of 0 is the widest, so all channels are flat and a D of 0 is
				// never reached.
				if (lo[j] == hi[j])
				{
					e0[j] = e1[j] = lo[j];
					continue;
				}
				int64 T = 0, P = 0;
				for (int i = 0; i < 16; ++i)
				{
					T += ch[i][j];
					P += int64(ch[i][j]) * ch[i][k];
				}
				// N1 / D is the slope and N0 / D the intercept of the line over 16 samples. Its
				// value at e0[k] or e1[k] can fall outside a byte, hence the clamp.
				const int64 D = 16 * Q - S * S;
				const int64 N1 = 16 * P - T * S;
				const int64 N0 = T * Q - P * S;
				e0[j] = static_cast<int32>(std::clamp<int64>((e0[k] * N1 + N0) / D, 0, 255));
				e1[j] = static_cast<int32>(std::clamp<int64>((e1[k] * N1 + N0) / D, 0, 255));
			}

			int32 palette[4][3];
			for (int c = 0; c < 3; ++c)
			{
				palette[0][c] = e0[c];
				palette[1][c] = e1[c];
				palette[2][c] = (2 * e0[c] + e1[c]) / 3;
				palette[3][c] = (e0[c] + 2 * e1[c]) / 3;
			}
			uint32 indices = 0;
			for (int i = 0; i < 16; ++i)
			{
				int best = 0;
				int32 bestDist = -1;
				for (int p = 0; p < 4; ++p)
				{
					int32 dist = 0;
					for (int c = 0; c < 3; ++c)
						dist += (ch[i][c] - palette[p][c]) * (ch[i][c] - palette[p][c]);
					if (bestDist < 0 || dist < bestDist)
					{
						bestDist = dist;
						best = p;
					}
				}
				indices |= uint32(best) << (2 * i);
			}

			const uint16 E = To565(e0), F = To565(e1);
			uint16 c0, c1;
			// The first endpoint must be the greater one for the decoder to build the four-colour
			// palette the indices were chosen for.
			if (E > F)
			{
				c0 = E;
				c1 = F;
			}
			else if (E == F)
			{
				// Equal endpoints are pulled apart by the lowest green bit, so c0 exceeds c1 by
				// 0x20 whichever value that bit had.
				c0 = static_cast<uint16>(E | 0x20);
				c1 = static_cast<uint16>(F & ~0x20);
			}
			else
			{
				c0 = F;
				c1 = E;
				// Swapping the endpoints reverses the palette; flipping the low bit of each index
				// exchanges 0 with 1 and 2 with 3.
				indices ^= 0x55555555u;
			}
			WriteLE16(out, c0);
			WriteLE16(out + 2, c1);
			WriteLE32(out + 4, indices);
		}

		void EncodeDXT3Alpha(const std::array<Color, 16>& px, uint8* out)
		{
			for (int i = 0; i < 8; ++i)
			{
				uint8 nibbles[2];
				for (int h = 0; h < 2; ++h)
				{
					// Divides by 17 and rounds, the reverse of DecodeDXT3Alpha: alpha 128 gives
					// 8.03, stored as 8 and read back as 136.
					const float q = static_cast<float>(px[i * 2 + h].a) * 0.05882353f + 0.5f;
					nibbles[h] = static_cast<uint8>(std::clamp(static_cast<int32>(q), 0, 15));
				}
				out[i] = static_cast<uint8>(nibbles[0] | (nibbles[1] << 4));
			}
		}

		void EncodeDXT5Alpha(const std::array<Color, 16>& px, uint8* out)
		{
			int32 lo = 255, hi = 0;
			for (const Color& c : px)
			{
				lo = std::min<int32>(lo, c.a);
				hi = std::max<int32>(hi, c.a);
			}
			// The endpoints must differ, for the division below and because the decoder's table of
			// six blends needs the first above the second. Alpha 255 gives 255 and 254, alpha 10
			// gives 11 and 10, so the real value stays an endpoint.
			if (lo == hi)
			{
				if (hi == 255)
					lo = 254;
				else
					hi = hi + 1;
			}
			// Maps a step counted up from lo to the decoder's code: step 0 is the second endpoint,
			// code 1; step 7 is the first, code 0; step 6 is code 2, the blend nearest hi.
			static constexpr uint8 Code[8] = { 1, 7, 6, 5, 4, 3, 2, 0 };
			uint64 bits = 0;
			for (int i = 0; i < 16; ++i)
			{
				const int32 step = ((px[i].a - lo) * 7 + (hi - lo) / 2) / (hi - lo);
				bits |= uint64(Code[std::clamp(step, 0, 7)]) << (3 * i);
			}
			out[0] = static_cast<uint8>(hi);
			out[1] = static_cast<uint8>(lo);
			for (int i = 0; i < 6; ++i)
				out[2 + i] = static_cast<uint8>(bits >> (8 * i));
		}
	}

	namespace ImageCodec
	{
		// The codecs' bodies; the public functions below run them under the allocation guard.
		static Image ReadDDS(IReader& reader)
		{
			uint8 header[128];
			if (reader.read(header, sizeof(header)) != static_cast<int64>(sizeof(header)))
				return Image();
			if (ReadLE32(header + 112) & CubeMapBit)
			{
				if (!detail::CodecReport::Note(detail::CodecFailure::Unsupported))
					LogMessage(LogLevel::Fail, 88);
				return Image();
			}
			const uint32 height = ReadLE32(header + 12);
			const uint32 width = ReadLE32(header + 16);
			const uint32 fourCC = ReadLE32(header + 84);
			const uint32 bitCount = ReadLE32(header + 88);
			const uint32 blueMask = ReadLE32(header + 100);
			const uint32 redMask = ReadLE32(header + 92);
			// Both sides are bounded here, before any size is computed from them.
			if (width == 0 || height == 0 || TooLarge(width, height))
				return Image();

			if (fourCC == FourCC('D', 'X', 'T', '1') || fourCC == FourCC('D', 'X', 'T', '3') || fourCC == FourCC('D', 'X', 'T', '5'))
			{
				const bool dxt1 = (fourCC == FourCC('D', 'X', 'T', '1'));
				const uint32 blocksX = (width + 3) / 4, blocksY = (height + 3) / 4;
				const std::size_t blockSize = dxt1 ? 8 : 16;
				const std::size_t bytes = std::size_t(blocksX) * blocksY * blockSize;
				std::vector<uint8> data;
				if (!ReadExactly(reader, data, bytes))
					return Image();
				Image image;
				// DecodeColorBlock leaves alpha alone and DXT1 has no alpha half, so its image
				// starts opaque. In the other two the alpha decoder writes every pixel.
				if (dxt1)
					image.assign(width, height, Color(255, 255, 255, 255));
				else
					image.resize(width, height);
				const uint8* block = data.data();
				for (uint32 by = 0; by < blocksY; ++by)
					for (uint32 bx = 0; bx < blocksX; ++bx, block += blockSize)
					{
						if (dxt1)
							DecodeColorBlock(block, image, bx, by);
						else
						{
							if (fourCC == FourCC('D', 'X', 'T', '3'))
								DecodeDXT3Alpha(block, image, bx, by);
							else
								DecodeDXT5Alpha(block, image, bx, by);
							DecodeColorBlock(block + 8, image, bx, by);
						}
					}
				return image;
			}

			switch (fourCC)
			{
			// These codes are turned away before the bit count is looked at, or such data could be
			// read as plain pixels.
			case 34: case 36: case 111: case 112: case 113: case 114: case 115: case 116:
			case FourCC('A', 'T', 'I', '1'): case FourCC('A', 'T', 'I', '2'):
				return Image();
			default:
				break;
			}

			if (bitCount == 32)
			{
				// This red field is ten bits wide, so the pixels are not one byte per channel and
				// a plain copy would garble them.
				if (redMask == 0x3FF00000)
					return Image();
				std::vector<uint8> data;
				if (!ReadExactly(reader, data, std::size_t(width) * height * 4))
					return Image();
				Image image = Image::ForOverwrite(width, height);
				std::memcpy(image.data(), data.data(), data.size());
				// Blue in the lowest byte means the data stores blue first, while Color keeps red
				// first, so the two are exchanged after the copy.
				if (blueMask == 0x000000FF)
					image.swapRB();
				return image;
			}
			if (bitCount == 24)
			{
				std::vector<uint8> data;
				if (!ReadExactly(reader, data, std::size_t(width) * height * 3))
					return Image();
				Image image = Image::ForOverwrite(width, height);
				const uint8* s = data.data();
				for (Color& px : image)
				{
					px = Color(s[2], s[1], s[0], 255);
					s += 3;
				}
				return image;
			}
			return Image();
		}

		static bool WriteDDS(const Image& image, IWriter& writer, const DDSType type)
		{
			const int32 t = static_cast<int32>(type);
			// The range test also keeps Codes[t] in bounds for a value cast from outside the
			// enumeration.
			if (image.isEmpty() || t < 0 || t > 3)
				return false;
			const uint32 w = image.width(), h = image.height();
			// GatherBlock reads whole blocks with no edge test, so partial ones are refused here.
			if (type != DDSType::Uncompressed && (w % 4 != 0 || h % 4 != 0))
			{
				LogMessage(LogLevel::Fail, 92);
				return false;
			}

			uint8 header[128] = {};
			std::memcpy(header, "DDS ", 4);
			WriteLE32(header + 4, 124);
			WriteLE32(header + 8, 0x1007);
			WriteLE32(header + 12, h);
			WriteLE32(header + 16, w);
			WriteLE32(header + 76, 32);
			WriteLE32(header + 108, 0x1000);
			if (type == DDSType::Uncompressed)
			{
				WriteLE32(header + 20, 4 * w);
				WriteLE32(header + 80, 0x41);
				WriteLE32(header + 88, 32);
				// The red mask names the lowest byte, the order of the pixels in memory, so the
				// image is written unchanged and ReadDDS does not swap it.
				WriteLE32(header + 92, 0x000000FF);
				WriteLE32(header + 96, 0x0000FF00);
				WriteLE32(header + 100, 0x00FF0000);
				WriteLE32(header + 104, 0xFF000000);
				return WriteExactly(writer, header, sizeof(header)) && WriteExactly(writer, image.data(), image.size_bytes());
			}

			static constexpr uint32 Codes[4] = { 0, FourCC('D', 'X', 'T', '1'), FourCC('D', 'X', 'T', '3'), FourCC('D', 'X', 'T', '5') };
			WriteLE32(header + 80, 0x5);
			WriteLE32(header + 84, Codes[t]);

			const std::size_t blockSize = (type == DDSType::DXT1) ? 8 : 16;
			std::vector<uint8> blocks(std::size_t(w / 4) * (h / 4) * blockSize);
			uint8* out = blocks.data();
			for (uint32 by = 0; by < h / 4; ++by)
				for (uint32 bx = 0; bx < w / 4; ++bx, out += blockSize)
				{
					const std::array<Color, 16> px = GatherBlock(image, bx, by);
					if (type == DDSType::DXT1)
						EncodeColorBlock(px, out);
					else
					{
						if (type == DDSType::DXT3)
							EncodeDXT3Alpha(px, out);
						else
							EncodeDXT5Alpha(px, out);
						EncodeColorBlock(px, out + 8);
					}
				}
			return WriteExactly(writer, header, sizeof(header)) && WriteExactly(writer, blocks.data(), blocks.size());
		}

		Image DecodeDDS(IReader& reader)
		{
			return detail::GuardDecode(u"ImageCodec::DecodeDDS", RemainingBytes(reader), [&] { return ReadDDS(reader); });
		}

		bool EncodeDDS(const Image& image, IWriter& writer, const DDSType type)
		{
			return detail::GuardEncode(u"ImageCodec::EncodeDDS", image.width(), image.height(), [&] { return WriteDDS(image, writer, type); });
		}
	}
}
