#include <Engine/Image/ImageCodec.hpp>
#include "FuzzSupport.hpp"

// The PPM reader takes a path.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::fuzz::CheckImage(tvl::ImageCodec::DecodePPM(tvl::fuzz::WriteInput(data, size, "input.ppm")));
	return 0;
}
