#pragma once
#include "Types.hpp"

namespace tvl::Time
{
	// Milliseconds since an arbitrary start; wraps after about 49.7 days.
	uint32 GetMilliseconds();
	uint64 GetMicroseconds();

	// Sleeps most of a long wait and spins the last few milliseconds to meet the deadline.
	void SleepPrecise(double ms);

	// Waits are capped here so that every conversion to an integer count stays in range.
	inline constexpr double MaxPreciseWaitMs = 4294967295.0;

	// The part of SleepPrecise handed to the OS sleep; the rest is spun.
	constexpr uint32 PreciseWaitSleepMs(double ms)
	{
		if (!(ms >= 6.0)) return 0;
		return uint32((ms < MaxPreciseWaitMs ? ms : MaxPreciseWaitMs) - 3.0);
	}

	// Lets tests drive the millisecond tick; nullptr restores the real clock.
	using MillisecondSource = uint32 (*)();
	void SetMillisecondSourceForTesting(MillisecondSource source);
}
