#pragma once
// The largest block the program asked of operator new, for tests that bound what a decoder allocates. It replaces
// the global operator new: include it in one source file of a test program, and only there.
#include <atomic>
#include <cstdlib>
#include <new>

namespace tvl::test
{
	inline std::atomic<std::size_t> g_largestAllocation{ 0 };

	inline void* AllocateCounted(std::size_t size)
	{
		std::size_t seen = g_largestAllocation.load();
		while (size > seen && !g_largestAllocation.compare_exchange_weak(seen, size))
		{
		}
		if (void* p = std::malloc(size ? size : 1))
			return p;
		throw std::bad_alloc();
	}
}

void* operator new(std::size_t size) { return tvl::test::AllocateCounted(size); }
void* operator new[](std::size_t size) { return tvl::test::AllocateCounted(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
