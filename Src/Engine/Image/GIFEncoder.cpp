#include "GIFEncoder.hpp"
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/FileReplacement.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "ITovelGDIPlus.hpp"
#include "Image.hpp"
#include "ImageCodec.hpp"

namespace tvl
{
	namespace
	{
		bool WriteAll(IWriter& writer, const void* data, std::size_t size)
		{
			return writer.write(data, static_cast<uint32>(size)) == size;
		}

		void PutU16(std::vector<uint8>& out, uint32 v)
		{
			out.push_back(static_cast<uint8>(v & 0xFF));
			out.push_back(static_cast<uint8>((v >> 8) & 0xFF));
		}

		// The frame palette with its median-split tree. Entries and nodes no pixel reaches stay zero.
		struct FramePalette
		{
			int32 depth = 8;
			int32 size = 256; // 2^depth
			std::array<uint8, 256> red{}, green{}, blue{};
			std::array<uint8, 256> splitChannel{}, splitValue{};
			bool dither = false;

			void build(std::vector<uint8>& pixels)
			{
				split(pixels.data(), pixels.size() / 4, 1, 1, size, size / 2, size / 4);
				splitChannel[size / 2] = 0;
				splitValue[size / 2] = 0;
				red[0] = green[0] = blue[0] = 0;
			}

			static void Select(uint8* px, std::size_t count, int32 ch, std::size_t k)
			{
				std::size_t left = 0, right = count;
				while (right - left > 1)
				{
					const std::size_t pivotPos = left + (right - left) / 2;
					const uint8 pivot = px[pivotPos * 4 + ch];
					SwapPixels(px, pivotPos, right - 1);
					std::size_t store = left;
					bool takeEqual = false;
					for (std::size_t i = left; i < right - 1; ++i)
					{
						const uint8 v = px[i * 4 + ch];
						if (v < pivot)
							SwapPixels(px, i, store++);
						else if (v == pivot)
						{
							// Alternating keeps runs of equal values from degrading the split.
							if (takeEqual)
								SwapPixels(px, i, store++);
							takeEqual = !takeEqual;
						}
					}
					SwapPixels(px, store, right - 1);
					if (store > k)
						right = store;
					else if (store < k)
						left = store + 1;
					else
						break;
				}
			}

			static void SwapPixels(uint8* px, std::size_t a, std::size_t b)
			{
				if (a == b)
					return;
				uint8 t[4];
				std::memcpy(t, px + a * 4, 4);
				std::memcpy(px + a * 4, px + b * 4, 4);
				std::memcpy(px + b * 4, t, 4);
			}

			void split(uint8* px, std::size_t count, int32 node, int32 first, int32 last, int32 splitIndex, int32 distance)
			{
				if (count == 0 || first >= last)
					return;
				if (last == first + 1)
				{
					setLeaf(px, count, first);
					return;
				}
				uint8 lo[3] = { 255, 255, 255 }, hi[3] = { 0, 0, 0 };
				for (std::size_t i = 0; i < count; ++i)
					for (int c = 0; c < 3; ++c)
					{
						lo[c] = std::min(lo[c], px[i * 4 + c]);
						hi[c] = std::max(hi[c], px[i * 4 + c]);
					}
				const int32 rr = hi[0] - lo[0], rg = hi[1] - lo[1], rb = hi[2] - lo[2];
				int32 ch = 1;
				if (rb > rg)
					ch = 2;
				if (rr > rb && rr > rg)
					ch = 0;

				const std::size_t k = static_cast<std::size_t>(static_cast<uint64>(count) * static_cast<uint64>(splitIndex - first) / static_cast<uint64>(last - first));
				Select(px, count, ch, k);
				if (node < size)
				{
					splitChannel[node] = static_cast<uint8>(ch);
					splitValue[node] = px[std::min(k, count - 1) * 4 + ch];
				}
				split(px, k, node * 2, first, splitIndex, splitIndex - distance, distance / 2);
				split(px + k * 4, count - k, node * 2 + 1, splitIndex, last, splitIndex + distance, distance / 2);
			}

			void setLeaf(const uint8* px, std::size_t count, int32 index)
			{
				uint8 out[3];
				if (dither && (index == 1 || index == size - 1))
				{
					const bool wantMin = (index == 1);
					for (int c = 0; c < 3; ++c)
					{
						uint8 v = wantMin ? 255 : 0;
						for (std::size_t i = 0; i < count; ++i)
							v = wantMin ? std::min(v, px[i * 4 + c]) : std::max(v, px[i * 4 + c]);
						out[c] = v;
					}
				}
				else
				{
					for (int c = 0; c < 3; ++c)
					{
						uint64 sum = 0;
						for (std::size_t i = 0; i < count; ++i)
							sum += px[i * 4 + c];
						out[c] = static_cast<uint8>((sum + count / 2) / count);
					}
				}
				red[index] = out[0];
				green[index] = out[1];
				blue[index] = out[2];
			}

			void nearest(int32 node, int32 r, int32 g, int32 b, int32& bestIndex, int32& bestDiff) const
			{
				if (node >= size)
				{
					const int32 index = node - size;
					if (index == 0)
						return;
					const int32 diff = std::abs(r - red[index]) + std::abs(g - green[index]) + std::abs(b - blue[index]);
					if (diff < bestDiff)
					{
						bestDiff = diff;
						bestIndex = index;
					}
					return;
				}
				const int32 ch = splitChannel[node];
				const int32 value = splitValue[node];
				const int32 channel = (ch == 0) ? r : (ch == 1) ? g : b;
				if (value > channel)
				{
					nearest(node * 2, r, g, b, bestIndex, bestDiff);
					if (bestDiff > value - channel)
						nearest(node * 2 + 1, r, g, b, bestIndex, bestDiff);
				}
				else
				{
					nearest(node * 2 + 1, r, g, b, bestIndex, bestDiff);
					if (bestDiff > channel - value)
						nearest(node * 2, r, g, b, bestIndex, bestDiff);
				}
			}
		};

		// Packs codes least significant bit first into 255-byte sub-blocks.
		class CodeWriter
		{
		public:
			explicit CodeWriter(IWriter& writer) : m_writer(writer) {}

			void put(uint32 code, int32 bits)
			{
				m_acc |= code << m_bits;
				m_bits += bits;
				while (m_bits >= 8)
				{
					pushByte(static_cast<uint8>(m_acc & 0xFF));
					m_acc >>= 8;
					m_bits -= 8;
				}
			}

			bool finish()
			{
				if (m_bits > 0)
					pushByte(static_cast<uint8>(m_acc & 0xFF));
				m_acc = 0;
				m_bits = 0;
				if (m_count > 0)
					flushBlock();
				const uint8 terminator = 0;
				if (m_ok)
					m_ok = WriteAll(m_writer, &terminator, 1);
				return m_ok;
			}

		private:
			void pushByte(uint8 b)
			{
				m_block[1 + m_count++] = b;
				if (m_count == 255)
					flushBlock();
			}

			void flushBlock()
			{
				m_block[0] = static_cast<uint8>(m_count);
				if (m_ok)
					m_ok = WriteAll(m_writer, m_block.data(), m_count + 1);
				m_count = 0;
			}

			IWriter& m_writer;
			std::array<uint8, 256> m_block{};
			std::size_t m_count = 0;
			uint32 m_acc = 0;
			int32 m_bits = 0;
			bool m_ok = true;
		};
	}

	namespace detail
	{
		bool WriteGIFImageData(IWriter& writer, const uint8* indices, const std::size_t count, const int32 depth)
		{
			if (depth < 2 || depth > 8)
				return false;
			const uint8 minCodeSize = static_cast<uint8>(depth);
			if (!WriteAll(writer, &minCodeSize, 1))
				return false;

			const uint32 clearCode = 1u << depth;
			const uint32 endCode = clearCode + 1;
			int32 codeSize = depth + 1;
			uint32 next = clearCode + 1;
			std::vector<uint16> dictionary(4096 * 256, 0);
			CodeWriter out(writer);

			out.put(clearCode, codeSize);
			int32 current = -1;
			for (std::size_t i = 0; i < count; ++i)
			{
				const uint8 p = indices[i];
				if (current < 0)
				{
					current = p;
					continue;
				}
				uint16& child = dictionary[static_cast<std::size_t>(current) * 256 + p];
				if (child != 0)
				{
					current = child;
					continue;
				}
				out.put(static_cast<uint32>(current), codeSize);
				++next;
				child = static_cast<uint16>(next);
				if (next >= (1u << codeSize))
					++codeSize;
				if (next == 4095)
				{
					out.put(clearCode, codeSize);
					std::fill(dictionary.begin(), dictionary.end(), uint16(0));
					codeSize = depth + 1;
					next = clearCode + 1;
				}
				current = p;
			}
			if (current >= 0)
				out.put(static_cast<uint32>(current), codeSize);
			out.put(clearCode, codeSize);
			out.put(endCode, depth + 1);
			return out.finish();
		}
	}

	bool GIFEncoder::begin(const uint32 width, const uint32 height, const uint16 delay, int32, bool)
	{
		if (!m_writer || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
			return false;
		m_width = width;
		m_height = height;
		m_firstFrame = true;
		m_previous.assign(static_cast<std::size_t>(width) * height * 4, 0);

		std::vector<uint8> header = { 'G', 'I', 'F', '8', '9', 'a' };
		PutU16(header, width);
		PutU16(header, height);
		header.insert(header.end(), { 0xF0, 0, 0, 0, 0, 0, 0, 0, 0 });
		if (delay != 0)
		{
			static constexpr uint8 Loop[19] = { 0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 0x03, 0x01, 0x00, 0x00, 0x00 };
			header.insert(header.end(), std::begin(Loop), std::end(Loop));
		}
		m_begun = WriteAll(*m_writer, header.data(), header.size());
		return m_begun;
	}

	bool GIFEncoder::writeFrame(const uint8* rgba, const uint32 width, const uint32 height, const uint16 delay,
		const int32 disposalMode, const int32 bitDepth, const bool dither)
	{
		if (!m_writer || !m_begun || !rgba)
			return false;
		// The previous-frame buffer has the size given to begin; another size would run past it.
		if (width != m_width || height != m_height || bitDepth < 2 || bitDepth > 8)
			return false;

		const std::size_t count = static_cast<std::size_t>(width) * height;
		const bool hasPrevious = !m_firstFrame;
		m_firstFrame = false;
		const bool keepUnchanged = hasPrevious && disposalMode != 3;
		uint8* prev = m_previous.data();

		FramePalette palette;
		palette.depth = bitDepth;
		palette.size = 1 << bitDepth;
		palette.dither = dither;
		{
			std::vector<uint8> pixels;
			if (!dither && keepUnchanged)
			{
				pixels.reserve(count * 4);
				for (std::size_t i = 0; i < count; ++i)
				{
					const uint8* s = rgba + i * 4;
					const uint8* p = prev + i * 4;
					if (s[0] != p[0] || s[1] != p[1] || s[2] != p[2])
						pixels.insert(pixels.end(), s, s + 4);
				}
			}
			else
				pixels.assign(rgba, rgba + count * 4);
			palette.build(pixels);
		}

		auto output = [&](std::size_t i, int32 r, int32 g, int32 b, int32 index) {
			prev[i * 4 + 0] = static_cast<uint8>(r);
			prev[i * 4 + 1] = static_cast<uint8>(g);
			prev[i * 4 + 2] = static_cast<uint8>(b);
			prev[i * 4 + 3] = static_cast<uint8>(index);
		};

		if (!dither)
		{
			for (std::size_t i = 0; i < count; ++i)
			{
				const uint8* s = rgba + i * 4;
				const uint8* p = prev + i * 4;
				if (keepUnchanged && s[0] == p[0] && s[1] == p[1] && s[2] == p[2])
					output(i, p[0], p[1], p[2], 0);
				else if (s[3] == 255)
				{
					int32 best = 1, diff = 1000000;
					palette.nearest(1, s[0], s[1], s[2], best, diff);
					output(i, palette.red[best], palette.green[best], palette.blue[best], best);
				}
				else
					output(i, 0, 0, 0, 0);
			}
		}
		else
		{
			std::vector<int32> held(count * 3);
			for (std::size_t i = 0; i < count * 3; ++i)
				held[i] = static_cast<int32>(rgba[(i / 3) * 4 + i % 3]) * 256;
			static constexpr std::pair<int32, int32> Spread[4] = { { 1, 7 }, { -1, 3 }, { 0, 5 }, { 1, 1 } };
			for (std::size_t i = 0; i < count; ++i)
			{
				int32* v = &held[i * 3];
				const int32 wr = (v[0] + 127) / 256, wg = (v[1] + 127) / 256, wb = (v[2] + 127) / 256;
				const uint8* p = prev + i * 4;
				if (keepUnchanged && wr == p[0] && wg == p[1] && wb == p[2])
				{
					output(i, p[0], p[1], p[2], 0);
					continue;
				}
				if (rgba[i * 4 + 3] != 255)
				{
					output(i, 0, 0, 0, 0);
					continue;
				}
				int32 best = 0, diff = 1000000;
				palette.nearest(1, wr, wg, wb, best, diff);
				const int32 pal[3] = { palette.red[best], palette.green[best], palette.blue[best] };
				int32 error[3];
				for (int c = 0; c < 3; ++c)
					error[c] = v[c] - 256 * pal[c];
				output(i, pal[0], pal[1], pal[2], best);
				for (int n = 0; n < 4; ++n)
				{
					// Neighbours in linear order: at a row's end the spread reaches the next row.
					const int64 target = static_cast<int64>(i) + (n == 0 ? 1 : static_cast<int64>(width) + Spread[n].first);
					if (target < 0 || target >= static_cast<int64>(count))
						continue;
					int32* t = &held[static_cast<std::size_t>(target) * 3];
					for (int c = 0; c < 3; ++c)
						t[c] += std::max(-t[c], error[c] * Spread[n].second / 16);
				}
			}
		}

		std::vector<uint8> head = { 0x21, 0xF9, 0x04, static_cast<uint8>(disposalMode == 3 ? 0x09 : 0x05) };
		PutU16(head, delay);
		head.insert(head.end(), { 0x00, 0x00, 0x2C });
		PutU16(head, 0);
		PutU16(head, 0);
		PutU16(head, width);
		PutU16(head, height);
		head.push_back(static_cast<uint8>(0x80 + bitDepth - 1));
		head.insert(head.end(), { 0, 0, 0 });
		for (int32 i = 1; i < palette.size; ++i)
			head.insert(head.end(), { palette.red[i], palette.green[i], palette.blue[i] });
		if (!WriteAll(*m_writer, head.data(), head.size()))
			return false;

		std::vector<uint8> indices(count);
		for (std::size_t i = 0; i < count; ++i)
			indices[i] = prev[i * 4 + 3];
		return detail::WriteGIFImageData(*m_writer, indices.data(), count, bitDepth);
	}

	bool GIFEncoder::end()
	{
		if (!m_writer)
			return false;
		m_previous.clear();
		m_previous.shrink_to_fit();
		m_begun = false;
		const uint8 trailer = 0x3B;
		return WriteAll(*m_writer, &trailer, 1);
	}

	bool SaveGIF(const Image& image, const String& path, const bool useGDIPlus)
	{
		if (image.isEmpty())
			return false;
		if (useGDIPlus)
		{
			if (!TovelEngine::Exists() || !TovelEngine::GetGDIPlus())
				return false;
			return TovelEngine::GetGDIPlus()->saveGIF(path, image);
		}
		try
		{
			detail::FileReplacement file(path);
			if (!file.isOpen())
				return false;
			GIFEncoder encoder(&file.writer());
			const bool ok = encoder.begin(image.width(), image.height(), 0, 8, false)
				&& encoder.writeFrame(image.dataAsUint8(), image.width(), image.height(), 0, 1, 8, false)
				&& encoder.end();
			return ok && file.commit();
		}
		catch (const std::bad_alloc&)
		{
			ImageCodec::LogSaveFailure(path, detail::CodecFailure::OutOfMemory);
			return false;
		}
	}
}
