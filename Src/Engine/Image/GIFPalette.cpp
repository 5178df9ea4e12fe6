#include "GIFPalette.hpp"
#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace tvl::detail
{
	namespace
	{
		uint32 CountOf(uint64 entry) { return uint32(entry >> 32); }
		uint64 WithCount(uint64 entry, uint64 count) { return (entry & 0xFFFFFFFF) | (count << 32); }

		uint32 LoadPixel(const uint8* p)
		{
			uint32 v;
			std::memcpy(&v, p, 4);
			return v;
		}

		// The smallest and largest red, green and blue of the entries' colours.
		void Ranges(const uint64* entries, std::size_t n, uint8 lo[3], uint8 hi[3])
		{
			std::size_t i = 0;
			uint8 l[8], h[8];
			std::fill(std::begin(l), std::end(l), uint8(255));
			std::fill(std::begin(h), std::end(h), uint8(0));
			if (n >= 2)
			{
				__m128i vl = _mm_set1_epi8(-1), vh = _mm_setzero_si128();
				for (; i + 2 <= n; i += 2)
				{
					const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + i));
					vl = _mm_min_epu8(vl, v);
					vh = _mm_max_epu8(vh, v);
				}
				uint8 ls[16], hs[16];
				_mm_storeu_si128(reinterpret_cast<__m128i*>(ls), vl);
				_mm_storeu_si128(reinterpret_cast<__m128i*>(hs), vh);
				for (int32 j = 0; j < 16; ++j)
				{
					l[j % 8] = std::min(l[j % 8], ls[j]);
					h[j % 8] = std::max(h[j % 8], hs[j]);
				}
			}
			for (; i < n; ++i)
				for (int32 c = 0; c < 3; ++c)
				{
					const uint8 v = uint8(entries[i] >> (8 * c));
					l[c] = std::min(l[c], v);
					h[c] = std::max(h[c], v);
				}
			for (int32 c = 0; c < 3; ++c)
			{
				lo[c] = l[c];
				hi[c] = h[c];
			}
		}
	}

	void GIFPalette::build(uint64* entries, std::size_t n, uint64 pixels, uint64* scratch)
	{
		split(entries, scratch, n, pixels, 1, 1, size, size / 2, size / 4);
		splitChannel[size / 2] = 0;
		splitValue[size / 2] = 0;
		red[0] = green[0] = blue[0] = 0;
	}

	// The first k of the pixels in the channel's order go to the first half. Pixels of one colour are alike, so the
	// colour holding the k-th pixel is split between the halves by its count where it straddles them. The halves
	// are written to scratch, which then holds the entries of both children.
	void GIFPalette::split(uint64* entries, uint64* scratch, const std::size_t n, const uint64 pixels, const int32 node, const int32 first,
		const int32 last, const int32 splitIndex, const int32 distance)
	{
		if (pixels == 0 || first >= last)
			return;
		if (last == first + 1)
		{
			setLeaf(entries, n, pixels, first);
			return;
		}
		uint8 lo[3], hi[3];
		Ranges(entries, n, lo, hi);
		const int32 rr = hi[0] - lo[0], rg = hi[1] - lo[1], rb = hi[2] - lo[2];
		int32 ch = 1;
		if (rb > rg)
			ch = 2;
		if (rr > rb && rr > rg)
			ch = 0;
		const int32 shift = 8 * ch;
		const uint64 k = pixels * static_cast<uint64>(splitIndex - first) / static_cast<uint64>(last - first);

		// The value of the pixel at rank k, and how many pixels of that value still go first. Four histograms in
		// turn, since neighbours in the list often share the value and would wait on each other's sums.
		std::array<std::array<uint64, 256>, 4> pixelsOf{};
		std::array<std::array<uint32, 256>, 4> coloursOf{};
		for (std::size_t i = 0; i < n; ++i)
		{
			const uint64 entry = entries[i];
			const uint32 v = uint32(entry >> shift) & 0xFF;
			pixelsOf[i & 3][v] += CountOf(entry);
			++coloursOf[i & 3][v];
		}
		uint32 value = 0;
		uint64 below = 0;
		std::size_t lessColours = 0;
		for (;; ++value)
		{
			const uint64 p = pixelsOf[0][value] + pixelsOf[1][value] + pixelsOf[2][value] + pixelsOf[3][value];
			if (below + p > k)
				break;
			below += p;
			lessColours += coloursOf[0][value] + coloursOf[1][value] + coloursOf[2][value] + coloursOf[3][value];
		}
		const std::size_t equalColours = coloursOf[0][value] + coloursOf[1][value] + coloursOf[2][value] + coloursOf[3][value];
		if (node < size)
		{
			splitValue[node] = uint8(value);
			splitChannel[node] = uint8(ch);
		}

		// Smaller values, then that value, then larger ones, each in the order they came; the write positions stay
		// in registers.
		std::size_t less = 0, equal = lessColours, greater = lessColours + equalColours;
		for (std::size_t i = 0; i < n; ++i)
		{
			const uint64 entry = entries[i];
			const uint32 v = uint32(entry >> shift) & 0xFF;
			const std::size_t isLess = v < value, isGreater = v > value;
			scratch[isLess ? less : (isGreater ? greater : equal)] = entry;
			less += isLess;
			greater += isGreater;
			equal += 1 - isLess - isGreater;
		}
		uint64 needed = k - below;
		std::size_t cut = lessColours;
		while (needed > 0 && needed >= CountOf(scratch[cut]))
			needed -= CountOf(scratch[cut++]);
		if (needed == 0)
		{
			split(scratch, entries, cut, k, node * 2, first, splitIndex, splitIndex - distance, distance / 2);
			split(scratch + cut, entries + cut, n - cut, pixels - k, node * 2 + 1, splitIndex, last, splitIndex + distance, distance / 2);
			return;
		}
		// The straddling colour ends the first half with part of its count and starts the second with the rest; the
		// first half's work may overwrite its entry, so it is put back before the second.
		const uint64 straddling = scratch[cut];
		scratch[cut] = WithCount(straddling, needed);
		split(scratch, entries, cut + 1, k, node * 2, first, splitIndex, splitIndex - distance, distance / 2);
		scratch[cut] = WithCount(straddling, CountOf(straddling) - needed);
		split(scratch + cut, entries + cut, n - cut, pixels - k, node * 2 + 1, splitIndex, last, splitIndex + distance, distance / 2);
	}

	void GIFPalette::setLeaf(const uint64* entries, std::size_t n, uint64 pixels, int32 index)
	{
		uint8 out[3];
		if (dither && (index == 1 || index == size - 1))
		{
			uint8 lo[3], hi[3];
			Ranges(entries, n, lo, hi);
			for (int32 c = 0; c < 3; ++c)
				out[c] = index == 1 ? lo[c] : hi[c];
		}
		else
		{
			uint64 sum[3] = { 0, 0, 0 };
			for (std::size_t i = 0; i < n; ++i)
			{
				const uint64 count = CountOf(entries[i]);
				sum[0] += (entries[i] & 0xFF) * count;
				sum[1] += ((entries[i] >> 8) & 0xFF) * count;
				sum[2] += ((entries[i] >> 16) & 0xFF) * count;
			}
			for (int32 c = 0; c < 3; ++c)
				out[c] = static_cast<uint8>((sum[c] + pixels / 2) / pixels);
		}
		red[index] = out[0];
		green[index] = out[1];
		blue[index] = out[2];
	}

	// Without recursion: down the side of each split that holds the colour, then back up to the other sides in the
	// order the calls would return, each only while it could hold a closer colour.
	void GIFPalette::nearest(int32 node, int32 r, int32 g, int32 b, int32& bestIndex, int32& bestDiff) const
	{
		const int32 wanted[3] = { r, g, b };
		struct Side
		{
			int32 node, distance;
		};
		// One side per level; a palette has at most 8.
		Side pending[16];
		int32 top = 0;
		for (;;)
		{
			while (node < size)
			{
				const int32 d = int32(splitValue[node]) - wanted[splitChannel[node]];
				const int32 first = node * 2 + (d > 0 ? 0 : 1);
				pending[top++] = { first ^ 1, d > 0 ? d : -d };
				node = first;
			}
			const int32 index = node - size;
			if (index != 0)
			{
				const int32 diff = std::abs(r - red[index]) + std::abs(g - green[index]) + std::abs(b - blue[index]);
				if (diff < bestDiff)
				{
					bestDiff = diff;
					bestIndex = index;
				}
			}
			for (;;)
			{
				if (top == 0)
					return;
				const Side side = pending[--top];
				if (bestDiff > side.distance)
				{
					node = side.node;
					break;
				}
			}
		}
	}

	void GIFColourSet::clear() const
	{
		std::fill(bits, bits + Words, uint64(0));
	}

	namespace
	{
		bool HasPopcnt()
		{
			static const bool have = __builtin_cpu_supports("popcnt");
			return have;
		}

		[[gnu::always_inline]] inline uint64 CountColours(const uint8* rgba, uint32* prev, const bool filter, const bool markPixels,
			const std::size_t count, const GIFColourSet& set, GIFEntries& entries, std::size_t& distinct)
		{
			uint64 taking = 0;
			for (std::size_t i = 0; i < count; ++i)
			{
				const uint32 rgb = LoadPixel(rgba + i * 4) & GIFColourMask;
				if (filter && rgb == (prev[i] & GIFColourMask))
					continue;
				set.mark(rgb);
				++taking;
			}
			distinct = 0;
			for (std::size_t w = 0; w < GIFColourSet::Words; ++w)
				distinct += std::size_t(std::popcount(set.bits[w]));
			// Room for the split's scratch behind, and for one more entry per node where it splits a colour.
			entries.resize((distinct + 256) * 2);
			uint32 rank = 0;
			for (std::size_t w = 0; w < GIFColourSet::Words; ++w)
			{
				set.ranks[w] = rank;
				for (uint64 word = set.bits[w]; word != 0; word &= word - 1)
					entries[rank++] = uint32(w * 64 + std::size_t(std::countr_zero(word)));
			}
			uint64* e = entries.data();
			for (std::size_t i = 0; i < count; ++i)
			{
				const uint32 s = LoadPixel(rgba + i * 4), rgb = s & GIFColourMask;
				if (filter && rgb == (prev[i] & GIFColourMask))
				{
					if (markPixels)
						prev[i] = rgb;
					continue;
				}
				const uint32 id = set.of(rgb);
				e[id] += uint64(1) << 32;
				if (markPixels)
					prev[i] = (s >> 24) == 255 ? GIFPixelOfColour | id : 0;
			}
			return taking;
		}

		__attribute__((target("popcnt"))) uint64 CountColoursPopcnt(const uint8* rgba, uint32* prev, bool filter, bool markPixels,
			std::size_t count, const GIFColourSet& set, GIFEntries& entries, std::size_t& distinct)
		{
			return CountColours(rgba, prev, filter, markPixels, count, set, entries, distinct);
		}

		uint64 CountColoursPlain(const uint8* rgba, uint32* prev, bool filter, bool markPixels, std::size_t count, const GIFColourSet& set,
			GIFEntries& entries, std::size_t& distinct)
		{
			return CountColours(rgba, prev, filter, markPixels, count, set, entries, distinct);
		}

		bool HasAVX2()
		{
			static const bool have = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
			return have;
		}

		// Whether the tree walk finds the closest entry of all: every leaf below the first side of a split lies at
		// or below its value, every leaf below the other at or above it. The median split makes it so, except for
		// entries no pixel reached, which stay black wherever they are. Index 0 is never an answer.
		bool SplitsBoundTheirLeaves(const GIFPalette& palette)
		{
			const int32 size = palette.size;
			std::array<std::array<uint8, 3>, 512> lo, hi;
			for (int32 leaf = 0; leaf < size; ++leaf)
			{
				const uint8 c[3] = { palette.red[leaf], palette.green[leaf], palette.blue[leaf] };
				for (int32 k = 0; k < 3; ++k)
				{
					lo[size + leaf][k] = leaf == 0 ? 255 : c[k];
					hi[size + leaf][k] = leaf == 0 ? 0 : c[k];
				}
			}
			for (int32 node = size - 1; node >= 1; --node)
			{
				const int32 ch = palette.splitChannel[node], value = palette.splitValue[node];
				if (hi[node * 2][ch] > value || lo[node * 2 + 1][ch] < value)
					return false;
				for (int32 k = 0; k < 3; ++k)
				{
					lo[node][k] = std::min(lo[node * 2][k], lo[node * 2 + 1][k]);
					hi[node][k] = std::max(hi[node * 2][k], hi[node * 2 + 1][k]);
				}
			}
			return true;
		}

		// Of two entries equally close to the colour, the one the tree walk reaches first: the one below the side the
		// walk takes first at the split where their paths part.
		int32 FirstInWalk(const GIFPalette& palette, uint32 rgb, int32 a, int32 b)
		{
			const int32 wanted[3] = { int32(rgb & 0xFF), int32((rgb >> 8) & 0xFF), int32(rgb >> 16) };
			int32 na = palette.size + a, nb = palette.size + b;
			while ((na >> 1) != (nb >> 1))
			{
				na >>= 1;
				nb >>= 1;
			}
			const int32 node = na >> 1;
			const int32 first = node * 2 + (int32(palette.splitValue[node]) > wanted[palette.splitChannel[node]] ? 0 : 1);
			return na == first ? a : b;
		}

		int32 Distance(uint32 a, uint32 b)
		{
			return std::abs(int32(a & 0xFF) - int32(b & 0xFF)) + std::abs(int32((a >> 8) & 0xFF) - int32((b >> 8) & 0xFF)) +
				std::abs(int32(a >> 16) - int32(b >> 16));
		}

		int32 Distance(const GIFPalette& palette, uint32 rgb, int32 index)
		{
			return std::abs(int32(rgb & 0xFF) - palette.red[index]) + std::abs(int32((rgb >> 8) & 0xFF) - palette.green[index]) +
				std::abs(int32(rgb >> 16) - palette.blue[index]);
		}

		// The palette's channels as bytes, and the entries that are never an answer (index 0 and those beyond the
		// palette's size) as all ones.
		struct alignas(32) PaletteLanes
		{
			uint8 channel[3][256];
			uint8 excluded[256];
		};

		// The entries near the last colour searched by brute force: every entry closer to it than bound, so that all
		// others are at bound or farther. A bound of 0 keeps none.
		struct NearEntries
		{
			static constexpr int32 Reach = 12;
			static constexpr int32 Most = 32;
			uint32 rgb = 0;
			int32 bound = 0;
			int32 count = 0;
			std::array<uint8, Most> index{};
		};

		// The distances of all entries by brute force, in bytes that saturate at 255: the closest (the first in the
		// walk's order among equals), and the entries within reach of it for the colours that follow. -1 when the
		// closest is so far that saturated distances could hide its rivals.
		__attribute__((target("avx2"))) int32 ClosestAVX2(const GIFPalette& palette, const PaletteLanes& lanes, uint32 rgb, NearEntries& near)
		{
			const __m256i r = _mm256_set1_epi8(char(rgb & 0xFF)), g = _mm256_set1_epi8(char((rgb >> 8) & 0xFF)),
				b = _mm256_set1_epi8(char(rgb >> 16));
			alignas(32) uint8 diffs[256];
			__m256i least = _mm256_set1_epi8(char(0xFF));
			for (int32 j = 0; j < 8; ++j)
			{
				// The channels and the exclusions lie 256 entries, 8 vectors, apart.
				const __m256i* c = reinterpret_cast<const __m256i*>(lanes.channel[0] + j * 32);
				const __m256i cr = _mm256_load_si256(c), cg = _mm256_load_si256(c + 8), cb = _mm256_load_si256(c + 16);
				const __m256i dr = _mm256_or_si256(_mm256_subs_epu8(cr, r), _mm256_subs_epu8(r, cr));
				const __m256i dg = _mm256_or_si256(_mm256_subs_epu8(cg, g), _mm256_subs_epu8(g, cg));
				const __m256i db = _mm256_or_si256(_mm256_subs_epu8(cb, b), _mm256_subs_epu8(b, cb));
				const __m256i d = _mm256_or_si256(_mm256_adds_epu8(_mm256_adds_epu8(dr, dg), db), _mm256_load_si256(c + 24));
				_mm256_store_si256(reinterpret_cast<__m256i*>(diffs + j * 32), d);
				least = _mm256_min_epu8(least, d);
			}
			__m128i m = _mm_min_epu8(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
			m = _mm_min_epu8(m, _mm_shuffle_epi32(m, 0x4E));
			m = _mm_min_epu8(m, _mm_shuffle_epi32(m, 0xB1));
			m = _mm_min_epu8(m, _mm_shufflelo_epi16(m, 0xB1));
			m = _mm_min_epu8(m, _mm_srli_epi16(m, 8));
			const int32 closest = uint8(_mm_cvtsi128_si32(m));
			near.rgb = rgb;
			near.bound = 0;
			near.count = 0;
			if (closest + NearEntries::Reach >= 255)
				return -1;

			// Entries within reach, in index order.
			const __m256i top = _mm256_set1_epi8(char(closest + NearEntries::Reach));
			int32 best = -1;
			for (int32 j = 0; j < 8; ++j)
			{
				const __m256i d = _mm256_load_si256(reinterpret_cast<const __m256i*>(diffs + j * 32));
				for (uint32 mask = uint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(d, top), d))); mask != 0; mask &= mask - 1)
				{
					const int32 index = j * 32 + std::countr_zero(mask);
					if (diffs[index] == closest)
						best = best < 0 ? index : FirstInWalk(palette, rgb, best, index);
					if (near.count < NearEntries::Most)
						near.index[near.count] = uint8(index);
					++near.count;
				}
			}
			// Too many to keep: the next colour is searched again.
			if (near.count <= NearEntries::Most)
				near.bound = closest + NearEntries::Reach + 1;
			return best;
		}

		// The colours come sorted, so that neighbours in the list are close. Where the walk finds the closest entry of
		// all (the first in its order among equals), the answer comes from the entries near the last colour searched
		// whenever the closest of them is nearer than any other can be, and from all entries by brute force otherwise.
		__attribute__((target("avx2,popcnt"))) void SearchColoursAVX2(const GIFPalette& palette, const GIFColourSet& set, uint8* out)
		{
			PaletteLanes lanes;
			for (int32 i = 0; i < 256; ++i)
			{
				lanes.channel[0][i] = palette.red[i];
				lanes.channel[1][i] = palette.green[i];
				lanes.channel[2][i] = palette.blue[i];
				lanes.excluded[i] = i > 0 && i < palette.size ? 0 : 0xFF;
			}
			NearEntries near;
			set.forEach([&](uint32 id, uint32 rgb) {
				// Every entry not kept is at least bound - away from this colour.
				const int32 away = Distance(rgb, near.rgb);
				if (away < near.bound)
				{
					int32 best = -1, bestDiff = near.bound - away;
					for (int32 k = 0; k < near.count; ++k)
					{
						const int32 index = near.index[k], diff = Distance(palette, rgb, index);
						if (diff < bestDiff)
						{
							bestDiff = diff;
							best = index;
						}
						else if (diff == bestDiff && best >= 0)
							best = FirstInWalk(palette, rgb, best, index);
					}
					if (best >= 0)
					{
						out[id] = uint8(best);
						return;
					}
				}
				int32 best = ClosestAVX2(palette, lanes, rgb, near);
				if (best < 0)
				{
					best = 1;
					int32 bestDiff = 1000000;
					palette.nearest(1, int32(rgb & 0xFF), int32((rgb >> 8) & 0xFF), int32(rgb >> 16), best, bestDiff);
				}
				out[id] = uint8(best);
			});
		}
	}

	uint64 CountGIFColours(const uint8* rgba, uint32* prev, bool filter, bool markPixels, std::size_t count, const GIFColourSet& set,
		GIFEntries& entries, std::size_t& distinct)
	{
		return (HasPopcnt() ? CountColoursPopcnt : CountColoursPlain)(rgba, prev, filter, markPixels, count, set, entries, distinct);
	}

	void SearchGIFColours(const GIFPalette& palette, const GIFColourSet& set, uint8* out)
	{
		if (HasAVX2() && SplitsBoundTheirLeaves(palette))
		{
			SearchColoursAVX2(palette, set, out);
			return;
		}
		set.forEach([&](uint32 id, uint32 rgb) {
			int32 best = 1, bestDiff = 1000000;
			palette.nearest(1, int32(rgb & 0xFF), int32((rgb >> 8) & 0xFF), int32(rgb >> 16), best, bestDiff);
			out[id] = uint8(best);
		});
	}

	GIFNearestColours::GIFNearestColours(const GIFPalette& palette, std::vector<uint32>& keys, std::vector<uint8>& indices)
		: m_palette(palette), m_keys(keys), m_indices(indices)
	{
		m_keys.assign(Slots, Empty);
		m_indices.resize(Slots);
	}

	int32 GIFNearestColours::find(uint32 rgb, int32 startIndex)
	{
		const uint32 slot = (rgb * 2654435761u) >> (32 - SlotBits);
		if (m_keys[slot] == rgb)
			return m_indices[slot];
		int32 best = startIndex, diff = 1000000;
		m_palette.nearest(1, int32(rgb & 0xFF), int32((rgb >> 8) & 0xFF), int32(rgb >> 16), best, diff);
		m_keys[slot] = rgb;
		m_indices[slot] = uint8(best);
		return best;
	}
}
