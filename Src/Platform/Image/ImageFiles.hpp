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

	// Frames are whole logical-screen pictures, composited as a viewer shows them (disposal,
	// transparency, offsets). False when nothing could be decoded, a side exceeds maxSide, the
	// data cannot hold the picture it claims, or the target stopped.
	bool DecodeGIF(const std::uint8_t* data, std::size_t size, bool firstOnly, std::uint32_t maxSide, const FrameTarget& target);

	// One frame per page.
	bool DecodeTIFF(const std::uint8_t* data, std::size_t size, bool firstOnly, std::uint32_t maxSide, const FrameTarget& target);

	// 8-bit RGBA with unassociated alpha, LZW-compressed.
	bool EncodeTIFF(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out);
}
