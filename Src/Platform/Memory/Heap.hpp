#pragma once

namespace tvl::platform
{
	// Keeps freed memory in the process's heap instead of returning it to the system after every large free,
	// unless the environment sets the allocator's own tunables. Call it first thing in main.
	void KeepHeapStable();

	// Whether a GLIBC_TUNABLES value (null when unset) sets the allocator's tunables, which KeepHeapStable then leaves.
	bool HeapTunedByEnvironment(const char* tunables);
}
