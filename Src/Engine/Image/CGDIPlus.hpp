#pragma once
#include <functional>
#include "ITovelGDIPlus.hpp"

namespace tvl
{
	class BinaryReader;

	// GIF and TIFF through giflib and libtiff, and a GIF encoder of our own whose single-frame
	// files have the layout the animated-GIF splice relies on: a 256-entry global colour table
	// (a fixed palette, index 255 transparent), one graphic control extension at bytes 781-788
	// and the image descriptor at byte 789.
	class CGDIPlus final : public ITovelGDIPlus
	{
	public:
		// Which encoders init finds; tests switch one off to see start-up and saving without it.
		static inline bool OfferTIFFEncoder = true;
		static inline bool OfferGIFEncoder = true;
		// The libraries need no start-up here; tests switch this off to see start-up fail at this step.
		static inline bool LibraryStarts = true;

		~CGDIPlus() override = default;
		bool init() override;
		Image decode(IReader& reader) override;
		bool saveGIF(const String& path, const Image& image) override;
		bool encodeGIF(IWriter& writer, const Image& image) override;
		bool saveTIFF(const String& path, const Image& image) override;
		bool encodeTIFF(IWriter& writer, const Image& image) override;
		std::vector<Image> loadFrames(const String& path) override;
		bool saveAnimatedGIF(const String& path, const std::vector<Image>& frames, uint16 delay) override;

	private:
		bool saveEncoded(const String& path, const Image& image, const std::function<bool(IWriter&, const Image&)>& encode);
		std::vector<Image> readFrames(BinaryReader& reader, const String& path);
		bool writeAnimatedGIF(const String& path, const std::vector<Image>& frames, uint16 delay);

		bool m_hasTIFFEncoder = false;
		bool m_hasGIFEncoder = false;
	};
}
