#pragma once
#include <sys/types.h>
#include <cstdint>

// What the kernel counts of a running process, read from /proc without allocating: a forked child may ask too.
namespace tvl::platform
{
	// A field of /proc/<pid>/statm (0 the whole size, 1 what is resident) in bytes, or 0.
	std::uint64_t MemoryOf(pid_t pid, int field);

	// What the process has read and written so far, as the kernel counts it (0 when it cannot be read).
	unsigned long long InputOutputOf(pid_t pid);
}
