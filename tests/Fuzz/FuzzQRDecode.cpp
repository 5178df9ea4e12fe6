#include <algorithm>
#include <Platform/Vision/QrData.hpp>
#include <Platform/Vision/QrDecoder.hpp>
#include "FuzzSupport.hpp"

// A grey picture of the first two bytes' sides (8..255), then the pixels (missing ones white).
// The decoder locates codes in it, and the pixel bytes are also read as the data codewords of
// every version and level they can fill.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	using namespace tvl::platform;
	if (size < 2)
		return 0;
	const int width = std::max(8, int(data[0])), height = std::max(8, int(data[1]));
	QrDecoder decoder;
	tvl::fuzz::Require(decoder.resize(width, height), "the decoder takes the size");
	std::uint8_t* grey = decoder.buffer();
	const std::size_t pixels = std::size_t(width) * height;
	for (std::size_t i = 0; i < pixels; ++i)
		grey[i] = 2 + i < size ? data[2 + i] : 255;

	for (int level = 0; level < 4; ++level)
		for (int version = 1; version <= 40; ++version)
		{
			const int count = QrDataCodewords(version, level);
			if (std::size_t(count) > pixels)
				break;
			const QrDataInfo info = ReadQrData(grey, std::size_t(count), level);
			tvl::fuzz::Require(info.version == version, "the version whose data codewords these are");
			tvl::fuzz::Require(info.dataType == 0 || info.dataType == 1 || info.dataType == 2 || info.dataType == 4 || info.dataType == 8, "a segment type");
		}

	const int found = decoder.locate();
	QrCode code;
	for (int i = 0; i < found; ++i)
	{
		tvl::fuzz::Require(decoder.decode(i, code), "every located code decodes");
		tvl::fuzz::Require(code.version >= 1 && code.version <= 40, "a version of the standard");
		tvl::fuzz::Require(code.ecLevel >= 0 && code.ecLevel <= 3, "a level of the standard");
	}
	tvl::fuzz::Require(!decoder.decode(found, code), "no code beyond the count");
	return 0;
}
