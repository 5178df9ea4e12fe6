#include <Engine/Audio/WaveCodec.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::MemoryReader reader = tvl::fuzz::Reader(data, size);
	const tvl::Wave wave = tvl::WaveCodec::ReadWAV(reader);
	// Every frame comes from at least one byte of the input.
	tvl::fuzz::Require(wave.size() <= size, "more frames than the file holds");
	return 0;
}
