/*
 * Decodes each input as Ogg from memory; a wave that is not empty must have a rate from 4000 to
 * 192000.
 */
#include <Engine/Audio/WaveCodec.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::MemoryReader reader = tvl::fuzz::Reader(data, size);
	const tvl::Wave wave = tvl::WaveCodec::DecodeOgg(reader);
	tvl::fuzz::Require(wave.isEmpty() || (wave.samplingRate() >= 4000 && wave.samplingRate() <= 192000), "rate out of range");
	return 0;
}
