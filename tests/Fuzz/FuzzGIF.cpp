/*
 * Decodes each input from memory with one CGDIPlus, started on the first input, and checks the
 * resulting image.
 */
#include <Engine/Image/CGDIPlus.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static tvl::CGDIPlus gdiplus;
	static const bool started = gdiplus.init();
	tvl::fuzz::Require(started, "GDI+ did not start");
	tvl::MemoryReader reader = tvl::fuzz::Reader(data, size);
	tvl::fuzz::CheckImage(gdiplus.decode(reader));
	return 0;
}
