#pragma once
#include <cstdint>

namespace tvl::platform
{
	// Every decoder's budget: the header's claim must fit what its input can hold at the format's
	// best compression (units, such as pixels or raw bytes, per input byte), so a tiny file cannot
	// make a decoder allocate and work for a huge picture. Claims up to the floor always pass, for
	// formats whose best compression has no useful bound.
	inline constexpr std::uint64_t DecodeBudgetFloor = std::uint64_t(1) << 21;

	inline bool FitsDecodeBudget(std::uint64_t units, std::uint64_t inputBytes, std::uint64_t unitsPerByte)
	{
		return units <= DecodeBudgetFloor || (units - 1) / unitsPerByte < inputBytes;
	}
}
