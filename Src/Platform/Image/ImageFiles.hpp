#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// GIF decoding (giflib) and TIFF decoding and encoding (libtiff) on memory buffers: the part of
// the GDI+ component that needs a library. Pixels are RGBA, top row first, straight alpha.
namespace tvl::platform
{
	struct RGBAFrame
	{
		std::uint32_t width = 0;
		std::uint32_t height = 0;
		std::vector<std::uint8_t> pixels;
	};

	// All decoded frames together stay within this many bytes.
	inline constexpr std::size_t MaxDecodedBytes = std::size_t(1) << 30;

	// Frames are whole logical-screen pictures, composited as a viewer shows them (disposal,
	// transparency, offsets). False when nothing could be decoded or a side exceeds maxSide.
	bool DecodeGIF(const std::uint8_t* data, std::size_t size, bool firstOnly, std::uint32_t maxSide, std::vector<RGBAFrame>& frames);

	// One frame per page.
	bool DecodeTIFF(const std::uint8_t* data, std::size_t size, bool firstOnly, std::uint32_t maxSide, std::vector<RGBAFrame>& frames);

	// 8-bit RGBA with unassociated alpha, LZW-compressed.
	bool EncodeTIFF(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t>& out);
}
