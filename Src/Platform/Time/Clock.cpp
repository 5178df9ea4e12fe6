/*
 * Wraps the system's clocks, sleep and yield and the x86 pause instruction, and splits wall-clock
 * time into local calendar fields.
 */
#include "Clock.hpp"
#include <cerrno>
#include <ctime>
#include <immintrin.h>
#include <sched.h>

namespace tvl::platform
{
	std::uint64_t MonotonicNanoseconds()
	{
		timespec ts{};
		clock_gettime(CLOCK_MONOTONIC, &ts);
		return std::uint64_t(ts.tv_sec) * 1000000000ull + std::uint64_t(ts.tv_nsec);
	}

	void SleepMilliseconds(std::uint32_t ms)
	{
		timespec req{ time_t(ms / 1000), long(ms % 1000) * 1000000L };
		timespec rem{};
		// A signal cuts the sleep short and leaves the remaining time in rem, so sleeping on for
		// that keeps the full length.
		while (nanosleep(&req, &rem) != 0 && errno == EINTR)
			req = rem;
	}

	void YieldThread()
	{
		sched_yield();
	}

	void CpuPause()
	{
		_mm_pause();
	}

	LocalTime LocalTimeFromUnix(std::int64_t seconds, std::int64_t nanoseconds)
	{
		LocalTime out;
		const time_t t = time_t(seconds);
		std::tm local{};
		// A failed conversion gives all fields zero, month and day included.
		if (!localtime_r(&t, &local)) return out;
		out.year = local.tm_year + 1900;
		out.month = local.tm_mon + 1;
		out.day = local.tm_mday;
		out.hour = local.tm_hour;
		out.minute = local.tm_min;
		out.second = local.tm_sec;
		out.millisecond = std::int32_t(nanoseconds / 1000000);
		return out;
	}

	LocalTime LocalTimeNow()
	{
		timespec ts{};
		clock_gettime(CLOCK_REALTIME, &ts);
		return LocalTimeFromUnix(ts.tv_sec, ts.tv_nsec);
	}
}
