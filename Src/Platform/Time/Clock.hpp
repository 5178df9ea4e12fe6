#pragma once
#include <cstdint>

// Monotonic and wall clocks, sleeping and spinning.
namespace tvl::platform
{
	// Nanoseconds of the monotonic clock; its origin is arbitrary but fixed.
	std::uint64_t MonotonicNanoseconds();

	void SleepMilliseconds(std::uint32_t ms);
	void YieldThread();
	void CpuPause();

	struct LocalTime
	{
		std::int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
	};

	LocalTime LocalTimeNow();
	// Seconds and nanoseconds since 1970-01-01 UTC, converted to local time.
	LocalTime LocalTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds);
}
