#include "StartupTimeline.hpp"
#include "WinMain.hpp"
#include "../../Platform/Memory/Heap.hpp"
#include "../../Platform/Video/Video.hpp"

int main()
{
	// Before anything allocates: the heap's thresholds hold for the whole run.
	tvl::platform::KeepHeapStable();
	tvl::MarkStartup("libraries loaded, main");
	const int result = tvl::WinMain();
	tvl::platform::QuitVideo();
	return result;
}
