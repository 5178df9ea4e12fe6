#pragma once
// The palette of a GIF frame: the distinct colours of the pixels taking part, their median split into a tree of
// entries, and the closest entry of each colour.
#include <array>
#include <bit>
#include <cstdlib>
#include <vector>
#include <Engine/Foundation/Types.hpp>
#include "Image.hpp"

namespace tvl::detail
{
	// Pixels are handled as little-endian words: red in the low byte, alpha in the high one.
	static_assert(std::endian::native == std::endian::little);
	inline constexpr uint32 GIFColourMask = 0x00FFFFFF;

	// The frame palette with its median-split tree. Entries and nodes no pixel reaches stay zero. Node n has the
	// children 2n and 2n + 1; node size + i is the leaf of entry i.
	struct GIFPalette
	{
		int32 depth = 8;
		int32 size = 256; // 2^depth
		std::array<uint8, 256> red{}, green{}, blue{};
		std::array<uint8, 256> splitChannel{}, splitValue{};
		bool dither = false;

		// The colours taking part, each with its number of pixels in the high half of its entry, as one median
		// split over those pixels. The entries are reordered; they have room for size more, and scratch as many.
		void build(uint64* entries, std::size_t n, uint64 pixels, uint64* scratch);

		// The tree walk for the colour: improves the best index and difference passed in.
		void nearest(int32 node, int32 r, int32 g, int32 b, int32& bestIndex, int32& bestDiff) const;

		uint32 colour(int32 index) const { return red[index] | (uint32(green[index]) << 8) | (uint32(blue[index]) << 16); }

	private:
		void split(uint64* entries, uint64* scratch, std::size_t n, uint64 pixels, int32 node, int32 first, int32 last, int32 splitIndex,
			int32 distance);
		void setLeaf(const uint64* entries, std::size_t n, uint64 pixels, int32 index);
	};

	// The frame's distinct colours as a bitmap of all 2^24 colours, with the number of set bits before each word:
	// a colour's number is its rank among them, found with two reads near those of the pixel before (neighbouring
	// pixels have close colours), where a hash table would miss the cache on every pixel.
	struct GIFColourSet
	{
		static constexpr std::size_t Words = (std::size_t(1) << 24) / 64;
		uint64* bits;   // Words, clear between frames
		uint32* ranks;  // Words

		void mark(uint32 rgb) const { bits[rgb >> 6] |= uint64(1) << (rgb & 63); }
		// Inlined into code built for the popcnt instruction where the processor has it.
		uint32 of(uint32 rgb) const { return ranks[rgb >> 6] + uint32(std::popcount(bits[rgb >> 6] & ((uint64(1) << (rgb & 63)) - 1))); }
		// Calls f(rank, colour) for each colour in turn.
		template <class F>
		[[gnu::always_inline]] void forEach(F&& f) const
		{
			uint32 rank = 0;
			for (std::size_t w = 0; w < Words; ++w)
				for (uint64 word = bits[w]; word != 0; word &= word - 1)
					f(rank++, uint32(w * 64 + std::size_t(std::countr_zero(word))));
		}
		void clear() const;
	};

	using GIFEntries = std::vector<uint64, ForOverwriteAllocator<uint64>>;

	// Marks a pixel of prev as waiting for its colour's palette index; the rest of it is the colour's number.
	inline constexpr uint32 GIFPixelOfColour = 0xFF000000;

	// Marks and ranks the colours of the pixels taking part (with the filter, those whose colour differs from the
	// previous frame's) and lists them, sorted, each with its pixel count in the high half of its entry, with room
	// behind for the split. Returns the number of pixels taking part. With markPixels, prev then holds each pixel
	// as written where that is known (an unchanged one as its colour with index 0, one not opaque as 0) and the
	// others as GIFPixelOfColour with their colour's number.
	uint64 CountGIFColours(const uint8* rgba, uint32* prev, bool filter, bool markPixels, std::size_t count, const GIFColourSet& set,
		GIFEntries& entries, std::size_t& distinct);

	// The palette index of each colour of the set, by its rank: the tree walk's answer.
	void SearchGIFColours(const GIFPalette& palette, const GIFColourSet& set, uint8* out);

	// The nearest colours searched this frame, for error diffusion, whose colours are not known in advance. The tree
	// walk's answer depends on the colour alone (the first leaf it reaches always beats the starting best), so a
	// colour met again takes the index found before.
	class GIFNearestColours
	{
	public:
		GIFNearestColours(const GIFPalette& palette, std::vector<uint32>& keys, std::vector<uint8>& indices);
		int32 find(uint32 rgb, int32 startIndex);

	private:
		static constexpr uint32 SlotBits = 16, Slots = 1u << SlotBits;
		// No colour has bits above 24.
		static constexpr uint32 Empty = 0xFFFFFFFF;
		const GIFPalette& m_palette;
		std::vector<uint32>& m_keys;
		std::vector<uint8>& m_indices;
	};
}
