#pragma once
#include <cstdint>

// The processor identification instruction and the OS's saving of vector state.
namespace tvl::platform
{
	struct CpuIdRegisters
	{
		std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
	};

	// All zero when the leaf is above the highest one.
	CpuIdRegisters CpuId(std::uint32_t leaf, std::uint32_t subleaf = 0);

	// True when the OS has enabled XSAVE (OSXSAVE) and saves the SSE and AVX registers (XCR0 bits 1 and 2).
	bool OSSavesAVXState();
}
