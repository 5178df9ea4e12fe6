#include "QrGrid.hpp"
#include <algorithm>
#include <bit>
#include <cmath>
#include <optional>

// Grid reading after the QR code standard: sampling through the symbol's perspective, the
// function patterns, format and version information, masking, codeword placement, block
// interleaving and the segment syntax.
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

		int SideOf(int version) { return 17 + 4 * version; }

		std::vector<int> AlignmentPositions(int version)
		{
			if (version == 1)
				return {};
			const int count = version / 7 + 2;
			const int step = (version == 32) ? 26 : (version * 4 + count * 2 + 1) / (count * 2 - 2) * 2;
			std::vector<int> positions(count);
			positions[0] = 6;
			for (int i = count - 1, pos = SideOf(version) - 7; i >= 1; --i, pos -= step)
				positions[i] = pos;
			return positions;
		}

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

		// Maps the unit square onto the symbol's quadrilateral.
		class Perspective
		{
		public:
			bool set(const std::array<QrPoint, 4>& p)
			{
				const double dx1 = p[1].x - p[2].x, dx2 = p[3].x - p[2].x, dx3 = p[0].x - p[1].x + p[2].x - p[3].x;
				const double dy1 = p[1].y - p[2].y, dy2 = p[3].y - p[2].y, dy3 = p[0].y - p[1].y + p[2].y - p[3].y;
				const double det = dx1 * dy2 - dx2 * dy1;
				if (!std::isfinite(det) || std::abs(det) < 1e-9)
					return false;
				m_g = (dx3 * dy2 - dx2 * dy3) / det;
				m_h = (dx1 * dy3 - dx3 * dy1) / det;
				m_a = p[1].x - p[0].x + m_g * p[1].x;
				m_b = p[3].x - p[0].x + m_h * p[3].x;
				m_c = p[0].x;
				m_d = p[1].y - p[0].y + m_g * p[1].y;
				m_e = p[3].y - p[0].y + m_h * p[3].y;
				m_f = p[0].y;
				return true;
			}

			QrPoint map(double u, double v) const
			{
				const double w = m_g * u + m_h * v + 1.0;
				return { (m_a * u + m_b * v + m_c) / w, (m_d * u + m_e * v + m_f) / w };
			}

		private:
			double m_a = 0, m_b = 0, m_c = 0, m_d = 0, m_e = 0, m_f = 0, m_g = 0, m_h = 0;
		};

		// Samples module centres through the perspective. The threshold halves the range of grey
		// over the whole symbol, so it does not depend on the version being tried.
		class Sampler
		{
		public:
			Sampler(const std::uint8_t* grey, int width, int height, const Perspective& perspective)
				: m_grey(grey), m_width(width), m_height(height), m_perspective(perspective)
			{
				constexpr int Steps = 64;
				int lo = 255, hi = 0;
				for (int y = 0; y < Steps; ++y)
					for (int x = 0; x < Steps; ++x)
					{
						const int v = at((x + 0.5) / Steps, (y + 0.5) / Steps);
						lo = std::min(lo, v);
						hi = std::max(hi, v);
					}
				m_threshold = lo == hi ? -1 : (lo + hi) / 2;
			}

			bool dark(int side, int x, int y) const { return at((x + 0.5) / side, (y + 0.5) / side) <= m_threshold; }

		private:
			int at(double u, double v) const
			{
				const QrPoint p = m_perspective.map(u, v);
				if (!(p.x >= 0.0 && p.y >= 0.0 && p.x < m_width && p.y < m_height))
					return 255;
				return m_grey[std::size_t(p.y) * std::size_t(m_width) + std::size_t(p.x)];
			}

			const std::uint8_t* m_grey;
			int m_width, m_height;
			Perspective m_perspective;
			int m_threshold = -1;
		};

		// The symbol's modules at one candidate version: true is dark.
		class Grid
		{
		public:
			Grid(const Sampler& sampler, int version) : m_sampler(sampler), m_side(SideOf(version)) {}

			int side() const { return m_side; }
			bool dark(int x, int y) const { return m_sampler.dark(m_side, x, y); }

		private:
			const Sampler& m_sampler;
			int m_side;
		};

		int Distance(std::uint32_t a, std::uint32_t b) { return std::popcount(a ^ b); }

		std::uint32_t FormatCode(std::uint32_t data)
		{
			std::uint32_t rem = data;
			for (int i = 0; i < 10; ++i)
				rem = (rem << 1) ^ ((rem >> 9) * 0x537);
			return ((data << 10) | rem) ^ 0x5412;
		}

		std::uint32_t VersionCode(std::uint32_t version)
		{
			std::uint32_t rem = version;
			for (int i = 0; i < 12; ++i)
				rem = (rem << 1) ^ ((rem >> 11) * 0x1F25);
			return (version << 12) | rem;
		}

		struct Format
		{
			int level = 0;
			int mask = 0;
			int errors = 0;
		};

		// Both copies of the format information; the nearer codeword of the 32 wins.
		std::optional<Format> ReadFormat(const Grid& g)
		{
			const int n = g.side();
			std::uint32_t first = 0, second = 0;
			auto bit = [&](std::uint32_t& word, int i, int x, int y) { if (g.dark(x, y)) word |= 1u << i; };
			for (int i = 0; i <= 5; ++i) bit(first, i, 8, i);
			bit(first, 6, 8, 7);
			bit(first, 7, 8, 8);
			bit(first, 8, 7, 8);
			for (int i = 9; i < 15; ++i) bit(first, i, 14 - i, 8);
			for (int i = 0; i < 8; ++i) bit(second, i, n - 1 - i, 8);
			for (int i = 8; i < 15; ++i) bit(second, i, 8, n - 15 + i);

			Format best;
			best.errors = 99;
			for (std::uint32_t data = 0; data < 32; ++data)
			{
				const std::uint32_t code = FormatCode(data);
				const int errors = std::min(Distance(code, first), Distance(code, second));
				if (errors < best.errors)
					best = Format{ int(data >> 3), int(data & 7), errors };
			}
			if (best.errors > 3)
				return std::nullopt;
			return best;
		}

		std::optional<int> ReadVersion(const Grid& g)
		{
			const int n = g.side();
			std::uint32_t topRight = 0, bottomLeft = 0;
			for (int i = 0; i < 18; ++i)
			{
				const int a = n - 11 + i % 3, b = i / 3;
				if (g.dark(a, b)) topRight |= 1u << i;
				if (g.dark(b, a)) bottomLeft |= 1u << i;
			}
			for (int v = 7; v <= MaxVersion; ++v)
			{
				const std::uint32_t code = VersionCode(std::uint32_t(v));
				if (std::min(Distance(code, topRight), Distance(code, bottomLeft)) <= 3)
					return v;
			}
			return std::nullopt;
		}

		// The share of the two timing lines that alternate as they must.
		double TimingScore(const Grid& g)
		{
			const int n = g.side();
			int right = 0, total = 0;
			for (int i = 8; i <= n - 9; ++i)
			{
				const bool expected = i % 2 == 0;
				right += (g.dark(i, 6) == expected) + (g.dark(6, i) == expected);
				total += 2;
			}
			return double(right) / total;
		}

		std::vector<bool> FunctionModules(int version)
		{
			const int n = SideOf(version);
			std::vector<bool> f(std::size_t(n) * n);
			auto fill = [&](int x0, int y0, int w, int h) {
				for (int y = std::max(0, y0); y < std::min(n, y0 + h); ++y)
					for (int x = std::max(0, x0); x < std::min(n, x0 + w); ++x)
						f[std::size_t(y) * n + x] = true;
			};
			// Finders with separators and format areas; the dark module lies in the bottom-left one.
			fill(0, 0, 9, 9);
			fill(n - 8, 0, 8, 9);
			fill(0, n - 8, 9, 8);
			fill(6, 0, 1, n);
			fill(0, 6, n, 1);
			const std::vector<int> align = AlignmentPositions(version);
			const std::size_t count = align.size();
			for (std::size_t i = 0; i < count; ++i)
				for (std::size_t j = 0; j < count; ++j)
				{
					if ((i == 0 && j == 0) || (i == 0 && j == count - 1) || (i == count - 1 && j == 0))
						continue;
					fill(align[i] - 2, align[j] - 2, 5, 5);
				}
			if (version >= 7)
			{
				fill(n - 11, 0, 3, 6);
				fill(0, n - 11, 6, 3);
			}
			return f;
		}

		bool Masked(int mask, int x, int y)
		{
			switch (mask)
			{
			case 0: return (x + y) % 2 == 0;
			case 1: return y % 2 == 0;
			case 2: return x % 3 == 0;
			case 3: return (x + y) % 3 == 0;
			case 4: return (x / 3 + y / 2) % 2 == 0;
			case 5: return x * y % 2 + x * y % 3 == 0;
			case 6: return (x * y % 2 + x * y % 3) % 2 == 0;
			default: return ((x + y) % 2 + x * y % 3) % 2 == 0;
			}
		}

		// The codewords in placement order (two-column zigzag from the bottom right).
		std::vector<std::uint8_t> ReadCodewords(const Grid& g, int version, int mask)
		{
			const int n = g.side();
			const std::vector<bool> function = FunctionModules(version);
			std::vector<std::uint8_t> words(std::size_t(RawDataModules(version) / 8));
			std::size_t bit = 0;
			const std::size_t bits = words.size() * 8;
			for (int right = n - 1; right >= 1; right -= 2)
			{
				if (right == 6)
					right = 5;
				const bool upward = ((right + 1) & 2) == 0;
				for (int vert = 0; vert < n; ++vert)
					for (int j = 0; j < 2; ++j)
					{
						const int x = right - j;
						const int y = upward ? n - 1 - vert : vert;
						if (function[std::size_t(y) * n + x] || bit >= bits)
							continue;
						if (g.dark(x, y) != Masked(mask, x, y))
							words[bit / 8] |= std::uint8_t(0x80 >> (bit % 8));
						++bit;
					}
			}
			return words;
		}

		// The data codewords of all blocks, in block order.
		std::vector<std::uint8_t> Deinterleave(const std::vector<std::uint8_t>& words, int version, int level)
		{
			const int blocks = BlockCount[level][version];
			const int ecc = EccPerBlock[level][version];
			const int total = int(words.size());
			const int shortBlocks = blocks - total % blocks;
			const int shortData = total / blocks - ecc;
			std::vector<std::vector<std::uint8_t>> data(static_cast<std::size_t>(blocks));
			std::size_t at = 0;
			for (int i = 0; i <= shortData; ++i)
				for (int b = 0; b < blocks; ++b)
				{
					const int length = shortData + (b >= shortBlocks ? 1 : 0);
					if (i < length)
						data[std::size_t(b)].push_back(words[at++]);
				}
			std::vector<std::uint8_t> out;
			for (const auto& block : data)
				out.insert(out.end(), block.begin(), block.end());
			return out;
		}

		class BitReader
		{
		public:
			explicit BitReader(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}

			std::size_t remaining() const { return m_bytes.size() * 8 - m_pos; }

			std::optional<std::uint32_t> take(int count)
			{
				if (remaining() < std::size_t(count))
					return std::nullopt;
				std::uint32_t v = 0;
				for (int i = 0; i < count; ++i, ++m_pos)
					v = (v << 1) | ((m_bytes[m_pos / 8] >> (7 - m_pos % 8)) & 1u);
				return v;
			}

		private:
			const std::vector<std::uint8_t>& m_bytes;
			std::size_t m_pos = 0;
		};

		int CountBits(int type, int version)
		{
			static constexpr int Bits[4][3] = { { 10, 12, 14 }, { 9, 11, 13 }, { 8, 16, 16 }, { 8, 10, 12 } };
			const int range = version <= 9 ? 0 : (version <= 26 ? 1 : 2);
			const int row = type == 1 ? 0 : (type == 2 ? 1 : (type == 4 ? 2 : 3));
			return Bits[row][range];
		}

		constexpr char Alphanumerics[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

		bool ReadSegment(BitReader& in, int type, int version, std::vector<std::uint8_t>& out)
		{
			const auto count = in.take(CountBits(type, version));
			if (!count)
				return false;
			std::uint32_t left = *count;
			switch (type)
			{
			case 1:
				while (left > 0)
				{
					const int digits = int(std::min<std::uint32_t>(left, 3));
					const auto v = in.take(digits == 3 ? 10 : (digits == 2 ? 7 : 4));
					if (!v || *v >= (digits == 3 ? 1000u : (digits == 2 ? 100u : 10u)))
						return false;
					char text[3];
					std::uint32_t value = *v;
					for (int d = digits - 1; d >= 0; --d, value /= 10)
						text[d] = char('0' + value % 10);
					out.insert(out.end(), text, text + digits);
					left -= std::uint32_t(digits);
				}
				return true;
			case 2:
				while (left > 0)
				{
					const bool pair = left >= 2;
					const auto v = in.take(pair ? 11 : 6);
					if (!v || *v >= (pair ? 45u * 45u : 45u))
						return false;
					if (pair)
						out.push_back(std::uint8_t(Alphanumerics[*v / 45]));
					out.push_back(std::uint8_t(Alphanumerics[*v % 45]));
					left -= pair ? 2 : 1;
				}
				return true;
			case 4:
				for (; left > 0; --left)
				{
					const auto v = in.take(8);
					if (!v)
						return false;
					out.push_back(std::uint8_t(*v));
				}
				return true;
			default:
				for (; left > 0; --left)
				{
					const auto v = in.take(13);
					if (!v)
						return false;
					std::uint32_t code = ((*v / 0xC0) << 8) | (*v % 0xC0);
					code += code + 0x8140 <= 0x9FFC ? 0x8140 : 0xC140;
					out.push_back(std::uint8_t(code >> 8));
					out.push_back(std::uint8_t(code & 0xFF));
				}
				return true;
			}
		}

		// The segments up to the terminator; false on a malformed stream.
		bool ReadSegments(const std::vector<std::uint8_t>& data, int version, QrGridInfo& info)
		{
			BitReader in(data);
			while (in.remaining() >= 4)
			{
				const std::uint32_t type = *in.take(4);
				switch (type)
				{
				case 0:
					return true;
				case 1: case 2: case 4: case 8:
					if (!ReadSegment(in, int(type), version, info.payload))
						return false;
					info.dataType = std::max(info.dataType, int(type));
					break;
				case 3: // structured append: sequence, total and parity
					if (!in.take(16))
						return false;
					break;
				case 5: // FNC1 in the first position
					break;
				case 9: // FNC1 in the second position: the application indicator
					if (!in.take(8))
						return false;
					break;
				case 7: // ECI: one, two or three bytes by their leading bits
				{
					const auto first = in.take(8);
					if (!first)
						return false;
					const int more = (*first & 0x80) == 0 ? 0 : ((*first & 0xC0) == 0x80 ? 1 : 2);
					if (more > 0 && !in.take(8 * more))
						return false;
					break;
				}
				default:
					return false;
				}
			}
			return true;
		}
	}

	QrGridInfo ReadQrGrid(const std::uint8_t* grey, int width, int height, const std::array<QrPoint, 4>& corners,
		const std::vector<std::uint8_t>* expected)
	{
		QrGridInfo info;
		Perspective perspective;
		if (!grey || width <= 0 || height <= 0 || !perspective.set(corners))
			return info;
		const Sampler sampler(grey, width, height, perspective);

		// A version fits when its timing lines alternate and its format (and, from 7 on, version)
		// information reads; the best-alternating fits are read first.
		struct Candidate
		{
			int version;
			Format format;
			double timing;
		};
		std::vector<Candidate> candidates;
		for (int v = MinVersion; v <= MaxVersion; ++v)
		{
			const Grid grid(sampler, v);
			const double timing = TimingScore(grid);
			if (timing < 0.9)
				continue;
			const auto format = ReadFormat(grid);
			if (!format || (v >= 7 && ReadVersion(grid) != v))
				continue;
			candidates.push_back({ v, *format, timing });
		}
		std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
			return a.timing != b.timing ? a.timing > b.timing : a.format.errors < b.format.errors;
		});

		for (const Candidate& c : candidates)
		{
			QrGridInfo read;
			read.version = c.version;
			read.ecLevel = c.format.level;
			const Grid grid(sampler, c.version);
			const std::vector<std::uint8_t> words = ReadCodewords(grid, c.version, c.format.mask);
			read.payloadRead = ReadSegments(Deinterleave(words, c.version, c.format.level), c.version, read);
			if (!read.payloadRead)
			{
				read.payload.clear();
				read.dataType = 0;
			}
			if (!expected)
				return read;
			if (read.payloadRead && read.payload == *expected)
				return read;
			if (info.version == 0)
			{
				info = read;
				info.payloadRead = false;
				info.payload.clear();
				info.dataType = 0;
			}
		}
		return info;
	}
}
