#include "StartupTimeline.hpp"
#include "WinMain.hpp"
#include "../../Platform/Memory/Heap.hpp"
#include "../../Platform/Thread/ThreadGuard.hpp"
#include "../../Platform/Video/Video.hpp"

int main()
{
	// Before anything allocates: the heap's thresholds hold for the whole run.
	tvl::platform::KeepHeapStable();
	tvl::MarkStartup("libraries loaded, main");
	// An exception out of the start-up or the shut-down has already taken the engine down with it: it is
	// reported, and the process ends as after a failed start.
	int result = -1;
	tvl::platform::RunGuarded(tvl::platform::WindowThreadName, [&] { result = tvl::WinMain(); });
	tvl::platform::QuitVideo();
	return result;
}
