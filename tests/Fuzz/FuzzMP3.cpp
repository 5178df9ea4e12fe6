/*
 * Decodes each input as MP3 with a decoder set up once; the wave must be empty or have a rate from
 * 4000 to 192000.
 */
#include <Engine/Audio/CMP3.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static tvl::CMP3 mp3;
	static const bool available = mp3.init();
	tvl::fuzz::Require(available, "libmpg123 missing");
	tvl::MemoryReader reader = tvl::fuzz::Reader(data, size);
	const tvl::Wave wave = mp3.decode(reader);
	tvl::fuzz::Require(wave.isEmpty() || (wave.samplingRate() >= 4000 && wave.samplingRate() <= 192000), "rate out of range");
	return 0;
}
