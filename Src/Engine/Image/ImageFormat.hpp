#pragma once
#include <Engine/Foundation/Types.hpp>

namespace tvl
{
	// The file formats the engine reads and writes; the numbers are part of the public API.
	enum class ImageFormat : int32
	{
		Unknown = 0,
		DDS = 1,
		PNG = 2,
		JPEG = 3,
		JPEG2000 = 4,
		BMP = 5,
		WebP = 6,
		GIF = 7,
		TIFF = 8,
		TGA = 9,
		PPM = 10,
	};

	// What the DDS encoder writes.
	enum class DDSType : int32
	{
		Uncompressed = 0, // 32-bit RGBA
		DXT1 = 1,
		DXT3 = 2,
		DXT5 = 3,
	};
}
