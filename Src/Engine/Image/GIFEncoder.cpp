#include "GIFEncoder.hpp"
#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <Engine/Core/Log.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/BinaryWriter.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/FileReplacement.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include "CodecReport.hpp"
#include "GIFPalette.hpp"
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

		using detail::GIFColourMask;
		using detail::GIFColourSet;

		// The frame's bytes, written to the writer in large pieces: a file writer makes a system call per write.
		class ByteSink
		{
		public:
			ByteSink(IWriter& writer, std::vector<uint8>& buffer) : m_writer(writer), m_buffer(buffer)
			{
				if (m_buffer.size() != Size)
					m_buffer.resize(Size);
			}

			void put(const uint8* data, std::size_t size)
			{
				if (m_used + size > Size)
					flush();
				if (size >= Size)
				{
					if (m_ok)
						m_ok = WriteAll(m_writer, data, size);
					return;
				}
				std::memcpy(m_buffer.data() + m_used, data, size);
				m_used += size;
			}

			bool flush()
			{
				if (m_ok && m_used > 0)
					m_ok = WriteAll(m_writer, m_buffer.data(), m_used);
				m_used = 0;
				return m_ok;
			}

		private:
			static constexpr std::size_t Size = 1 << 16;
			IWriter& m_writer;
			std::vector<uint8>& m_buffer;
			std::size_t m_used = 0;
			bool m_ok = true;
		};

		// Packs codes least significant bit first, four bytes at a time, and hands them on in 255-byte sub-blocks
		// at the end.
		class CodeWriter
		{
		public:
			CodeWriter(ByteSink& sink, std::vector<uint8>& bytes) : m_sink(sink), m_bytes(bytes)
			{
				if (m_bytes.size() < 4096)
					m_bytes.resize(4096);
			}

			void put(uint32 code, int32 bits)
			{
				m_acc |= uint64(code) << m_bits;
				m_bits += bits;
				if (m_bits >= 32)
				{
					if (m_count + 4 > m_bytes.size())
						m_bytes.resize(m_bytes.size() * 2);
					const uint32 word = uint32(m_acc);
					std::memcpy(m_bytes.data() + m_count, &word, 4);
					m_count += 4;
					m_acc >>= 32;
					m_bits -= 32;
				}
			}

			void finish()
			{
				for (; m_bits > 0; m_bits -= 8, m_acc >>= 8)
				{
					if (m_count == m_bytes.size())
						m_bytes.resize(m_bytes.size() * 2);
					m_bytes[m_count++] = uint8(m_acc & 0xFF);
				}
				for (std::size_t at = 0; at < m_count; at += 255)
				{
					const uint8 length = uint8(std::min<std::size_t>(255, m_count - at));
					m_sink.put(&length, 1);
					m_sink.put(m_bytes.data() + at, length);
				}
				const uint8 terminator = 0;
				m_sink.put(&terminator, 1);
			}

		private:
			ByteSink& m_sink;
			std::vector<uint8>& m_bytes;
			std::size_t m_count = 0;
			uint64 m_acc = 0;
			int32 m_bits = 0;
		};

		// The LZW dictionary: the child code of each (code, index) pair, in an open-addressing table of 128 KiB
		// rather than 4096 x 256 entries. The hash is a plain mix of the pair's bits: each lookup waits on the code
		// found by the one before, and a multiplication would lengthen that wait. The table is handed over empty
		// and left empty: a clear resets only the entries used since the last one.
		class Dictionary
		{
		public:
			Dictionary(std::vector<uint32>& slots, std::vector<uint32>& used) : m_slots(slots), m_used(used)
			{
				if (m_slots.size() != Slots)
					m_slots.assign(Slots, Empty);
				m_used.clear();
				m_used.reserve(4096);
			}

			void clear()
			{
				for (const uint32 slot : m_used)
					m_slots[slot] = Empty;
				m_used.clear();
			}

			// The child of the pair, or 0; slot tells where to add it.
			uint32 find(uint32 code, uint32 index, uint32& slot) const
			{
				const uint32 key = (code << 8) | index;
				uint32 h = (code ^ (index << 7)) & (Slots - 1);
				for (;;)
				{
					const uint32 entry = m_slots[h];
					if (entry == Empty)
					{
						slot = h;
						return 0;
					}
					if ((entry >> 12) == key)
						return entry & 0xFFF;
					h = (h + 1) & (Slots - 1);
				}
			}

			void add(uint32 slot, uint32 code, uint32 index, uint32 child)
			{
				m_slots[slot] = (((code << 8) | index) << 12) | child;
				m_used.push_back(slot);
			}

		private:
			// At most 4096 codes between clears: the table stays an eighth full.
			static constexpr uint32 Slots = 1u << 15;
			// The pair (4095, 255) never has a child: code 4095 is the last before a clear.
			static constexpr uint32 Empty = 0xFFFFFFFF;
			std::vector<uint32>& m_slots;
			std::vector<uint32>& m_used;
		};

		// The scratch of the LZW coder, kept by an encoder from frame to frame.
		struct CoderScratch
		{
			std::vector<uint32>& slots;
			std::vector<uint32>& used;
			std::vector<uint8>& bytes;
		};

		// The LZW data of count indices, the i-th given by indexAt(i) in turn.
		template <class IndexAt>
		[[gnu::always_inline]] inline void WriteImageData(ByteSink& sink, IndexAt&& indexAt, const std::size_t count, const int32 depth,
			const CoderScratch& scratch)
		{
			const uint8 minCodeSize = static_cast<uint8>(depth);
			sink.put(&minCodeSize, 1);

			const uint32 clearCode = 1u << depth;
			const uint32 endCode = clearCode + 1;
			int32 codeSize = depth + 1;
			uint32 next = clearCode + 1;
			Dictionary dictionary(scratch.slots, scratch.used);
			CodeWriter out(sink, scratch.bytes);

			out.put(clearCode, codeSize);
			if (count > 0)
			{
				uint32 current = indexAt(0);
				for (std::size_t i = 1; i < count; ++i)
				{
					const uint32 p = indexAt(i);
					uint32 slot = 0;
					if (const uint32 child = dictionary.find(current, p, slot))
					{
						current = child;
						continue;
					}
					out.put(current, codeSize);
					++next;
					dictionary.add(slot, current, p, next);
					if (next >= (1u << codeSize))
						++codeSize;
					if (next == 4095)
					{
						out.put(clearCode, codeSize);
						dictionary.clear();
						codeSize = depth + 1;
						next = clearCode + 1;
					}
					current = p;
				}
				out.put(current, codeSize);
			}
			out.put(clearCode, codeSize);
			out.put(endCode, depth + 1);
			dictionary.clear();
			out.finish();
		}

		// The pixels that counting left waiting for their colour's palette index take the entry's colour and index;
		// the LZW data then reads the indices back.
		void MapAndWrite(ByteSink& sink, uint32* prev, const std::size_t count, const uint8* colourIndices, const uint32* palette,
			const int32 depth, const CoderScratch& coder)
		{
			for (std::size_t i = 0; i < count; ++i)
			{
				const uint32 v = prev[i];
				if ((v & detail::GIFPixelOfColour) == detail::GIFPixelOfColour)
				{
					const uint32 best = colourIndices[v & GIFColourMask];
					prev[i] = palette[best] | (best << 24);
				}
			}
			WriteImageData(sink, [prev](std::size_t i) -> uint32 { return prev[i] >> 24; }, count, depth, coder);
		}
	}

	namespace detail
	{
		bool WriteGIFImageData(IWriter& writer, const uint8* indices, const std::size_t count, const int32 depth)
		{
			if (depth < 2 || depth > 8)
				return false;
			try
			{
				std::vector<uint32> slots, used;
				std::vector<uint8> bytes, buffer;
				ByteSink sink(writer, buffer);
				WriteImageData(sink, [indices](std::size_t i) -> uint32 { return indices[i]; }, count, depth, CoderScratch{ slots, used, bytes });
				return sink.flush();
			}
			catch (const std::bad_alloc&)
			{
				if (!CodecReport::Note(CodecFailure::OutOfMemory))
					Log(LogLevel::Fail, u"GIFEncoder: not enough memory for the image data");
				return false;
			}
		}
	}

	bool GIFEncoder::begin(const uint32 width, const uint32 height, const uint16 delay, int32, bool)
	{
		if (!m_writer || width == 0 || height == 0 || width > 0xFFFF || height > 0xFFFF)
			return false;
		m_width = width;
		m_height = height;
		m_firstFrame = true;
		m_begun = false;
		try
		{
			// The first frame has no previous one and writes every pixel of it before anything reads it.
			m_previous.resize(static_cast<std::size_t>(width) * height);
		}
		catch (const std::bad_alloc&)
		{
			detail::ReportEncodeOutOfMemory(u"GIFEncoder", width, height);
			return false;
		}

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
		try
		{
			return encodeFrame(rgba, delay, disposalMode, bitDepth, dither);
		}
		catch (const std::bad_alloc&)
		{
			// Nothing of this frame is left for the next one to build on; the bitmap of colours may hold some.
			m_firstFrame = true;
			m_colourBits = {};
			m_dictionary = {};
			detail::ReportEncodeOutOfMemory(u"GIFEncoder", width, height);
			return false;
		}
	}

	bool GIFEncoder::encodeFrame(const uint8* rgba, const uint16 delay, const int32 disposalMode, const int32 bitDepth, const bool dither)
	{
		const uint32 width = m_width, height = m_height;
		const std::size_t count = static_cast<std::size_t>(width) * height;
		const bool keepUnchanged = !m_firstFrame && disposalMode != 3;
		uint32* prev = m_previous.data();

		detail::GIFPalette palette;
		palette.depth = bitDepth;
		palette.size = 1 << bitDepth;
		palette.dither = dither;

		// The pixels taking part, as distinct colours with counts. The bitmap of colours is clear between frames.
		if (m_colourBits.size() != GIFColourSet::Words)
		{
			m_colourBits.assign(GIFColourSet::Words, 0);
			m_colourRanks.resize(GIFColourSet::Words);
		}
		const GIFColourSet set{ m_colourBits.data(), m_colourRanks.data() };
		const bool filter = !dither && keepUnchanged;
		std::size_t distinct = 0;
		// Without error diffusion the pixels are known by their colours, so counting also marks them for the mapping;
		// error diffusion compares with the previous frame as it goes.
		const uint64 taking = detail::CountGIFColours(rgba, prev, filter, !dither, count, set, m_splitEntries, distinct);
		palette.build(m_splitEntries.data(), distinct, taking, m_splitEntries.data() + distinct + 256);

		ByteSink sink(*m_writer, m_out);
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
		sink.put(head.data(), head.size());

		if (!dither)
		{
			// Each colour is searched once.
			m_colourIndices.resize(distinct);
			detail::SearchGIFColours(palette, set, m_colourIndices.data());
			uint32 colours[256] = {};
			for (int32 i = 0; i < palette.size; ++i)
				colours[i] = palette.colour(i);
			m_firstFrame = false;
			MapAndWrite(sink, prev, count, m_colourIndices.data(), colours, bitDepth, CoderScratch{ m_dictionary, m_dictionaryUsed, m_codes });
			set.clear();
			return sink.flush();
		}

		set.clear();
		detail::GIFNearestColours nearest(palette, m_nearestKeys, m_nearestIndices);
		m_held.resize(count * 3);
		int32* held = m_held.data();
		for (std::size_t i = 0; i < count * 3; ++i)
			held[i] = static_cast<int32>(rgba[(i / 3) * 4 + i % 3]) * 256;
		static constexpr std::pair<int32, int32> Spread[4] = { { 1, 7 }, { -1, 3 }, { 0, 5 }, { 1, 1 } };
		for (std::size_t i = 0; i < count; ++i)
		{
			int32* v = &held[i * 3];
			const int32 wr = (v[0] + 127) / 256, wg = (v[1] + 127) / 256, wb = (v[2] + 127) / 256;
			if (keepUnchanged && wr == int32(prev[i] & 0xFF) && wg == int32((prev[i] >> 8) & 0xFF) && wb == int32((prev[i] >> 16) & 0xFF))
			{
				prev[i] &= GIFColourMask;
				continue;
			}
			if (rgba[i * 4 + 3] != 255)
			{
				prev[i] = 0;
				continue;
			}
			// Held values stay at 0 or above, but diffused error can carry them past 255: such a colour is searched
			// as it is.
			int32 best = 0;
			if ((wr | wg | wb) <= 255)
				best = nearest.find(uint32(wr) | (uint32(wg) << 8) | (uint32(wb) << 16), 0);
			else
			{
				int32 diff = 1000000;
				palette.nearest(1, wr, wg, wb, best, diff);
			}
			const int32 pal[3] = { palette.red[best], palette.green[best], palette.blue[best] };
			int32 error[3];
			for (int32 c = 0; c < 3; ++c)
				error[c] = v[c] - 256 * pal[c];
			prev[i] = palette.colour(best) | (uint32(best) << 24);
			for (int32 n = 0; n < 4; ++n)
			{
				// Neighbours in linear order: at a row's end the spread reaches the next row.
				const int64 target = static_cast<int64>(i) + (n == 0 ? 1 : static_cast<int64>(width) + Spread[n].first);
				if (target < 0 || target >= static_cast<int64>(count))
					continue;
				int32* t = &held[static_cast<std::size_t>(target) * 3];
				for (int32 c = 0; c < 3; ++c)
					t[c] += std::max(-t[c], error[c] * Spread[n].second / 16);
			}
		}
		m_firstFrame = false;
		WriteImageData(sink, [prev](std::size_t i) -> uint32 { return prev[i] >> 24; }, count, bitDepth,
			CoderScratch{ m_dictionary, m_dictionaryUsed, m_codes });
		return sink.flush();
	}

	bool GIFEncoder::end()
	{
		if (!m_writer)
			return false;
		// What a recording kept from frame to frame goes with it.
		m_previous = {};
		m_colourBits = {};
		m_colourRanks = {};
		m_colourIndices = {};
		m_splitEntries = {};
		m_nearestKeys = {};
		m_nearestIndices = {};
		m_held = {};
		m_dictionary = {};
		m_dictionaryUsed = {};
		m_codes = {};
		m_out = {};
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
			detail::CodecReport report;
			GIFEncoder encoder(&file.writer());
			const bool ok = encoder.begin(image.width(), image.height(), 0, 8, false)
				&& encoder.writeFrame(image.dataAsUint8(), image.width(), image.height(), 0, 1, 8, false)
				&& encoder.end();
			// A failed write is told by the part file as it gives up; a failed encoding is told here.
			if (!ok && !detail::BinaryWriterAccess::WriteError(file.writer()))
				ImageCodec::LogSaveFailure(path, report.failureOr(detail::CodecFailure::NotEncoded));
			return ok && file.commit();
		}
		catch (const std::bad_alloc&)
		{
			ImageCodec::LogSaveFailure(path, detail::CodecFailure::OutOfMemory);
			return false;
		}
	}
}
