#include <algorithm>
#include <Platform/Vision/QrDecoder.hpp>
#include "FuzzSupport.hpp"

// A grey picture of the first two bytes' sides (8..255), then four corners of one byte per
// coordinate, then the pixels (missing ones white). Both the locating decoder and the grid
// reading at the given corners run on it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	using namespace tvl::platform;
	if (size < 10)
		return 0;
	const int width = std::max(8, int(data[0])), height = std::max(8, int(data[1]));
	std::array<QrPoint, 4> corners;
	for (std::size_t i = 0; i < 4; ++i)
		corners[i] = QrPoint{ double(data[2 + 2 * i]) * width / 255.0, double(data[3 + 2 * i]) * height / 255.0 };
	QrDecoder decoder;
	tvl::fuzz::Require(decoder.resize(width, height), "the decoder takes the size");
	std::uint8_t* grey = decoder.buffer();
	const std::size_t pixels = std::size_t(width) * height;
	for (std::size_t i = 0; i < pixels; ++i)
		grey[i] = 10 + i < size ? data[10 + i] : 255;

	const QrGridInfo grid = ReadQrGrid(grey, width, height, corners);
	tvl::fuzz::Require(grid.version >= 0 && grid.version <= 40, "a version of the standard");
	tvl::fuzz::Require(grid.payloadRead || grid.payload.empty(), "no payload without a reading");
	tvl::fuzz::Require(grid.payload.size() <= 2 * 3706, "a payload the largest symbol can hold");

	const int found = decoder.locate();
	QrCode code;
	for (int i = 0; i < found; ++i)
	{
		tvl::fuzz::Require(decoder.decode(i, code), "every located code decodes");
		tvl::fuzz::Require(code.version >= 0 && code.version <= 40, "a version of the standard");
	}
	tvl::fuzz::Require(!decoder.decode(found, code), "no code beyond the count");
	return 0;
}
