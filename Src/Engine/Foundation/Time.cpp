/*
 * Reads the platform's monotonic clock in milliseconds or microseconds and waits for fractional
 * milliseconds. The replaceable source feeds only the millisecond reading, so waits stay on the
 * real clock.
 */
#include "Time.hpp"
#include <atomic>
#include <Platform/Time/Clock.hpp>

namespace tvl::Time
{
	namespace
	{
		std::atomic<MillisecondSource> g_millisecondSource{ nullptr };
	}

	uint32 GetMilliseconds()
	{
		if (const MillisecondSource source = g_millisecondSource.load(std::memory_order_relaxed))
			return source();
		return uint32(platform::MonotonicNanoseconds() / 1000000u);
	}

	// The monotonic clock counts nanoseconds, so no counter x 1,000,000 product can wrap.
	uint64 GetMicroseconds()
	{
		return platform::MonotonicNanoseconds() / 1000u;
	}

	void SleepPrecise(double ms)
	{
		// The negated test also turns away NaN, which must not reach the integer conversions.
		if (!(ms > 0.0)) return;
		if (ms > MaxPreciseWaitMs) ms = MaxPreciseWaitMs;
		const uint64 start = platform::MonotonicNanoseconds();
		const uint64 deadline = start + uint64(1e9 * ms / 1000.0);
		// A 10 ms wait sleeps 7 ms and spins the rest; below 6 ms it only spins.
		if (const uint32 sleepMs = PreciseWaitSleepMs(ms))
			platform::SleepMilliseconds(sleepMs);
		while (platform::MonotonicNanoseconds() < deadline)
		{
			for (int i = 0; i < 4096; ++i) platform::CpuPause();
			platform::YieldThread();
		}
	}

	void SetMillisecondSourceForTesting(MillisecondSource source)
	{
		g_millisecondSource.store(source, std::memory_order_relaxed);
	}
}
