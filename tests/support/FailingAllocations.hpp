#pragma once
#include <cstdint>

// Makes allocations fail on request, as a machine that runs out of memory makes them fail. A program linking
// this library has its own malloc, calloc, realloc, the aligned allocations and the global operator new and
// delete, which every library in the process calls (under the sanitizers too: the file is built without them
// and hands on to theirs); a failed malloc gives null, a failed operator new throws std::bad_alloc.
//
// Faults hold for the thread that set them, so the count of a call under test is not disturbed by other
// threads; they last until cleared. Allocations are counted from 1 after the fault is set.
namespace tvl::test::failing
{
	// Allocation n and every one after it fail.
	void FailFrom(std::uint64_t n);

	// Allocation n alone fails.
	void FailOnly(std::uint64_t n);

	// Each allocation fails with this chance (0..1), drawn from the seed, so a run repeats.
	void FailRandomly(double chance, std::uint64_t seed);

	// Every allocation of more than this many bytes fails, as under a limit of the address space.
	void FailLargerThan(std::uint64_t bytes);

	// While set, only operator new fails on this thread, not the malloc family: for calls into libraries that
	// do not survive a malloc that gives null (they crash on it). Kept until changed; Clear() leaves it.
	void FailNewOnly(bool on);

	// The allocations this thread asked for since its fault was set, those that failed included.
	std::uint64_t Allocations();

	// How many of them failed.
	std::uint64_t Failed();

	void Clear();

	// Clears this thread's fault at the end of a scope, so a failing assertion leaves none behind.
	struct Scope
	{
		Scope() { Clear(); }
		~Scope() { Clear(); }
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;
	};

	// While it lives, this thread's allocations are neither counted nor failed (what a test records).
	struct Pause
	{
		Pause();
		~Pause();
		Pause(const Pause&) = delete;
		Pause& operator=(const Pause&) = delete;
	};
}
