/*
 * Runs the CPUID and XGETBV instructions on x86; on other processors the two functions give fixed
 * answers, all-zero registers and false.
 */
#include "CpuId.hpp"
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace tvl::platform
{
	CpuIdRegisters CpuId(std::uint32_t leaf, std::uint32_t subleaf)
	{
		CpuIdRegisters r;
#if defined(__x86_64__) || defined(__i386__)
		unsigned int a = 0, b = 0, c = 0, d = 0;
		if (__get_cpuid_count(leaf, subleaf, &a, &b, &c, &d))
			r = { a, b, c, d };
#else
		(void)leaf;
		(void)subleaf;
#endif
		return r;
	}

	bool OSSavesAVXState()
	{
#if defined(__x86_64__) || defined(__i386__)
		constexpr std::uint32_t OSXSAVE = 1u << 27;
		if (!(CpuId(1).ecx & OSXSAVE))
			return false;
		// XGETBV is allowed only once OSXSAVE is known to be set.
		std::uint32_t lo = 0, hi = 0;
		__asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
		(void)hi;
		// Both bits must be set: with SSE state alone lo is 3, and 3 & 6 gives 2, not 6.
		return (lo & 6u) == 6u;
#else
		return false;
#endif
	}
}
