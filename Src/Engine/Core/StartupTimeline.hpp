#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

namespace tvl
{
	// When each start-up step ended, on the monotonic clock, for the start-up benchmark's breakdown. Marking
	// takes no lock and allocates nothing (one thread marks at a time); marks past the capacity are dropped.
	struct StartupMark
	{
		const char* step;
		std::uint64_t nanoseconds;
	};

	void MarkStartup(const char* step);
	std::span<const StartupMark> StartupMarks();
}
