#include "QrData.hpp"
#include <algorithm>
#include <optional>

// The data codewords after the QR code standard: the codeword capacity of each version and
// level, and the segment syntax.
namespace tvl::platform
{
	namespace
	{
		constexpr int MinVersion = 1;
		constexpr int MaxVersion = 40;

		// Indexed by the format information's level bits (M 0, L 1, H 2, Q 3), then by version.
		constexpr std::int8_t EccPerBlock[4][41] = {
			{ -1, 10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26, 26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28 },
			{ -1, 7, 10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28, 28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30 },
			{ -1, 17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28, 30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30 },
			{ -1, 13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30, 28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30 },
		};
		constexpr std::int8_t BlockCount[4][41] = {
			{ -1, 1, 1, 1, 2, 2, 4, 4, 4, 5, 5, 5, 8, 9, 9, 10, 10, 11, 13, 14, 16, 17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49 },
			{ -1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 6, 7, 8, 8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25 },
			{ -1, 1, 1, 2, 4, 4, 4, 5, 6, 8, 8, 11, 11, 16, 16, 18, 16, 19, 21, 25, 25, 25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81 },
			{ -1, 1, 1, 2, 2, 4, 4, 6, 6, 8, 8, 8, 10, 12, 16, 12, 17, 16, 18, 21, 20, 23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68 },
		};

		int RawDataModules(int version)
		{
			int n = (16 * version + 128) * version + 64;
			if (version >= 2)
			{
				const int align = version / 7 + 2;
				n -= (25 * align - 10) * align - 55;
				if (version >= 7)
					n -= 36;
			}
			return n;
		}

		class BitReader
		{
		public:
			BitReader(const std::uint8_t* bytes, std::size_t count) : m_bytes(bytes), m_bits(count * 8) {}

			std::size_t remaining() const { return m_bits - m_pos; }

			std::optional<std::uint32_t> take(int count)
			{
				if (remaining() < std::size_t(count))
					return std::nullopt;
				std::uint32_t v = 0;
				for (int i = 0; i < count; ++i, ++m_pos)
					v = (v << 1) | ((m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
				return v;
			}

			bool skip(std::size_t count)
			{
				if (remaining() < count)
					return false;
				m_pos += count;
				return true;
			}

		private:
			const std::uint8_t* m_bytes;
			std::size_t m_bits;
			std::size_t m_pos = 0;
		};

		int CountBits(int type, int version)
		{
			static constexpr int Bits[4][3] = { { 10, 12, 14 }, { 9, 11, 13 }, { 8, 16, 16 }, { 8, 10, 12 } };
			const int range = version <= 9 ? 0 : (version <= 26 ? 1 : 2);
			const int row = type == 1 ? 0 : (type == 2 ? 1 : (type == 4 ? 2 : 3));
			return Bits[row][range];
		}

		// The bits of a segment's characters after its count.
		std::size_t SegmentBits(int type, std::uint32_t count)
		{
			switch (type)
			{
			case 1: return std::size_t(count / 3) * 10 + (count % 3 == 2 ? 7 : (count % 3 == 1 ? 4 : 0));
			case 2: return std::size_t(count / 2) * 11 + (count % 2) * 6;
			case 4: return std::size_t(count) * 8;
			default: return std::size_t(count) * 13;
			}
		}

		// The highest segment type up to the terminator; 0 on a malformed stream.
		int ReadSegments(BitReader& in, int version)
		{
			int highest = 0;
			while (in.remaining() >= 4)
			{
				const std::uint32_t type = *in.take(4);
				switch (type)
				{
				case 0:
					return highest;
				case 1: case 2: case 4: case 8:
				{
					const auto count = in.take(CountBits(int(type), version));
					if (!count || !in.skip(SegmentBits(int(type), *count)))
						return 0;
					highest = std::max(highest, int(type));
					break;
				}
				case 3: // structured append: sequence, total and parity
					if (!in.skip(16))
						return 0;
					break;
				case 5: // FNC1 in the first position
					break;
				case 9: // FNC1 in the second position: the application indicator
					if (!in.skip(8))
						return 0;
					break;
				case 7: // ECI: one, two or three bytes by their leading bits
				{
					const auto first = in.take(8);
					if (!first)
						return 0;
					const int more = (*first & 0x80) == 0 ? 0 : ((*first & 0xC0) == 0x80 ? 1 : 2);
					if (!in.skip(std::size_t(8 * more)))
						return 0;
					break;
				}
				default:
					return 0;
				}
			}
			return highest;
		}
	}

	int QrDataCodewords(int version, int level)
	{
		if (version < MinVersion || version > MaxVersion || level < 0 || level > 3)
			return 0;
		return RawDataModules(version) / 8 - BlockCount[level][version] * EccPerBlock[level][version];
	}

	QrDataInfo ReadQrData(const std::uint8_t* words, std::size_t count, int level)
	{
		QrDataInfo info;
		if (!words || level < 0 || level > 3)
			return info;
		for (int v = MinVersion; v <= MaxVersion; ++v)
			if (std::size_t(QrDataCodewords(v, level)) == count)
			{
				info.version = v;
				break;
			}
		if (info.version == 0)
			return info;
		BitReader in(words, count);
		info.dataType = ReadSegments(in, info.version);
		return info;
	}
}
