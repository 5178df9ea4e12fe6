/*
 * Keeps start-up marks in a fixed array that one thread at a time appends to.
 */
#include "StartupTimeline.hpp"
#include <atomic>
#include "../../Platform/Time/Clock.hpp"

namespace tvl
{
	namespace
	{
		constexpr std::size_t Capacity = 64;
		StartupMark g_marks[Capacity];
		std::atomic<std::size_t> g_count{ 0 };
	}

	void MarkStartup(const char* step)
	{
		const std::size_t i = g_count.load(std::memory_order_relaxed);
		if (i >= Capacity)
			return;
		g_marks[i] = StartupMark{ step, platform::MonotonicNanoseconds() };
		// Stored after the mark, so a reader that sees the new count also sees the mark.
		g_count.store(i + 1, std::memory_order_release);
	}

	std::span<const StartupMark> StartupMarks()
	{
		return { g_marks, g_count.load(std::memory_order_acquire) };
	}
}
