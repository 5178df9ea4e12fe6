#pragma once
#include <vector>
#include <Engine/Foundation/String.hpp>
#include <Engine/Foundation/Types.hpp>
#include "../Core/EngineFwd.hpp"

namespace tvl
{
	class IReader;
	class IWriter;
	class Image;

	// Decoding and encoding of the formats the engine does not code itself: GIF and TIFF,
	// every frame of a multi-frame file, and animated GIFs spliced from single-frame GIFs.
	class ITovelGDIPlus
	{
	public:
		static ITovelGDIPlus* Create();

		virtual ~ITovelGDIPlus() = default;
		virtual bool init() = 0;
		// The first frame, from the reader's current position.
		virtual Image decode(IReader& reader) = 0;
		virtual bool saveGIF(const String& path, const Image& image) = 0;
		virtual bool encodeGIF(IWriter& writer, const Image& image) = 0;
		virtual bool saveTIFF(const String& path, const Image& image) = 0;
		virtual bool encodeTIFF(IWriter& writer, const Image& image) = 0;
		// Every frame in order, each as a whole picture; the stored delays are not returned.
		virtual std::vector<Image> loadFrames(const String& path) = 0;
		// Delay in hundredths of a second; all frames share the first frame's colour table.
		virtual bool saveAnimatedGIF(const String& path, const std::vector<Image>& frames, uint16 delay) = 0;
	};
}
