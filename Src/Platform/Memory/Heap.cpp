#include "Heap.hpp"
#include <cstdlib>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tvl::platform
{
	bool HeapTunedByEnvironment(const char* tunables)
	{
		return tunables && std::strstr(tunables, "glibc.malloc.") != nullptr;
	}

	void KeepHeapStable()
	{
#if defined(__GLIBC__)
		// The software GL driver allocates and frees a 64 KiB block for every draw call. With glibc's default
		// trimming and mmap threshold the heap then grows and shrinks inside every frame, and each draw writes
		// into freshly faulted pages, which makes frame times swing tenfold. Blocks up to 32 MiB come from the
		// heap and the heap is trimmed only past 1 GiB free, so its pages stay mapped from frame to frame.
		// An explicit allocator setting in the environment is the user's choice and wins.
		if (HeapTunedByEnvironment(std::getenv("GLIBC_TUNABLES")))
			return;
		mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
		mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
	}

	void ReleaseStartupHeap()
	{
#if defined(__GLIBC__)
		// Start-up frees much of what it allocated (files read whole, decoded pictures, the GL driver's compilation
		// of its first shaders: about 14 MB), and the high trim threshold would keep all of it resident for the
		// whole run. Trimming once returns it; the frames' blocks are then faulted in once and stay, as the
		// thresholds intend.
		malloc_trim(0);
#endif
	}
}
