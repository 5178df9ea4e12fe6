/*
 * Decodes the input as a TGA image in memory and checks the resulting picture.
 */
#include <Engine/Image/ImageCodec.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::MemoryReader reader = tvl::fuzz::Reader(data, size);
	tvl::fuzz::CheckImage(tvl::ImageCodec::DecodeTGA(reader));
	return 0;
}
