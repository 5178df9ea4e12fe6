#pragma once

namespace tvl::platform
{
	// Keeps freed memory in the process's heap instead of returning it to the system after every large free,
	// unless the environment sets the allocator's own tunables. Call it first thing in main.
	void KeepHeapStable();

	// Gives what start-up freed back to the system once, keeping the thresholds above for everything after. Call it
	// once, when the first frame has been presented.
	void ReleaseStartupHeap();

	// Whether a GLIBC_TUNABLES value (null when unset) sets the allocator's tunables, which KeepHeapStable then leaves.
	bool HeapTunedByEnvironment(const char* tunables);
}
