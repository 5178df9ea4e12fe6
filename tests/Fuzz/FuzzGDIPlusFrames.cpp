/*
 * Loads each input from a file as a series of frames and checks every image, using one CGDIPlus
 * started on the first input and then kept.
 */
#include <Engine/Image/CGDIPlus.hpp>
#include "FuzzSupport.hpp"

// Every frame of a multi-frame GIF or TIFF.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static tvl::CGDIPlus gdiplus;
	static const bool started = gdiplus.init();
	tvl::fuzz::Require(started, "GDI+ did not start");
	for (const tvl::Image& frame : gdiplus.loadFrames(tvl::fuzz::WriteInput(data, size)))
	{
		tvl::fuzz::Require(!frame.isEmpty(), "an empty frame among the frames");
		tvl::fuzz::CheckImage(frame);
	}
	return 0;
}
