#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// GIF decoding (giflib) and TIFF decoding and encoding (libtiff) on memory buffers: the part of
// the GDI+ component that needs a library. Pixels are RGBA, top row first, straight alpha.
namespace tvl::platform
{
	// The frames, the decoder's own pictures (a GIF's canvas) included, stay within this many bytes.
	inline constexpr std::size_t MaxDecodedBytes = std::size_t(1) << 30;

	// Takes the frames as they are decoded: given a frame's size, it returns where its RGBA pixels
	// go (width x height x 4 bytes, every one written before the next call), or null to stop.
	using FrameTarget = std::function<std::uint8_t*(std::uint32_t width, std::uint32_t height)>;

	// What a decode that failed can tell of why.
	struct DecodeNotes
	{
		bool tooLarge = false; // a side exceeds maxSide
	};

	// Frames are whole logical-screen pictures, composited as a viewer shows them (disposal,
	// transparency, offsets). False when nothing could be decoded, a side exceeds maxSide, the
	// data cannot hold the picture it claims, or the target stopped. Memory for a frame is taken
	// once its data have arrived; what cannot be had throws std::bad_alloc.
	bool DecodeGIF(const std::uint8_t* data, std::size_t size, bool firstOnly, std::uint32_t maxSide, const FrameTarget& target,
		DecodeNotes* notes = nullptr);

	// A page left out of the frames: its number from 0, whether the target was given its size (the
	// pixels it returned then are not the page's), and whether the pages after it are out of reach too.
	struct SkippedPage
	{
		std::size_t page = 0;
		bool given = false;
		bool laterToo = false;
	};
	using PageSkipped = std::function<void(const SkippedPage&)>;

	// One frame per page. A page that cannot be read is left out, told to `skipped`, and the others
	// are still read; with firstOnly it makes the call fail instead. False when no page was read. A page
	// is given its frame only once its blocks of data are seen to lie in the data and to be able to hold
	// it.
	bool DecodeTIFF(const std::uint8_t* data, std::size_t size, bool firstOnly, std::uint32_t maxSide, const FrameTarget& target,
		const PageSkipped& skipped, DecodeNotes* notes = nullptr);

	// 8-bit RGBA with unassociated alpha, LZW-compressed.
	bool EncodeTIFF(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out);
}
