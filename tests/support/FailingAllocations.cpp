// Built without the sanitizers: these functions run before they are set up (the sanitizers' own start
// allocates), where instrumented code would touch shadow memory that is not there yet.
#include "FailingAllocations.hpp"
#include <dlfcn.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdlib>
#include <new>

namespace
{
	// How ShouldFail decides. From and Only compare the allocation's number with n, Larger
	// compares its size with n, and Random uses the chance and ignores n.
	enum class Mode : int
	{
		None,
		From,
		Only,
		Random,
		Larger,
	};

	struct State
	{
		Mode mode;
		// An allocation number for From and Only, a size in bytes for Larger.
		std::uint64_t n;
		std::uint64_t count;
		std::uint64_t failed;
		std::uint64_t random;
		double chance;
		// A depth and not a flag, so that Pause objects can be nested.
		int paused;
		// Set while this thread looks up the real functions, so that allocations made by dlsym do
		// not start the lookup again.
		bool resolving;
		bool newOnly; // malloc fails only when operator new asks
		// Set by NewPlain and NewAligned around their allocation; this is how ShouldFail tells
		// operator new from a direct malloc.
		bool inNew;
	};

	// Plain data, zero at the start of every thread, without a constructor to run.
	__thread State t_state __attribute__((tls_model("initial-exec")));

	using MallocFn = void* (*)(std::size_t);
	using CallocFn = void* (*)(std::size_t, std::size_t);
	using ReallocFn = void* (*)(void*, std::size_t);
	using FreeFn = void (*)(void*);
	using MemalignFn = int (*)(void**, std::size_t, std::size_t);

	// The next definitions of these functions in the process, filled in by Resolved(). g_free is
	// stored last and doubles as the sign that the others are ready.
	MallocFn g_malloc;
	CallocFn g_calloc;
	ReallocFn g_realloc;
	FreeFn g_free;
	MemalignFn g_memalign;

	// What dlsym allocates while the functions are looked up comes from here, and is never given back.
	constexpr std::size_t BootSize = 64 * 1024;
	// Aligned to 16, as are the header and the rounded sizes, so each block handed out is aligned
	// to 16 too.
	alignas(16) char g_boot[BootSize];
	std::size_t g_bootUsed;

	bool FromBoot(const void* p)
	{
		return p >= g_boot && p < g_boot + BootSize;
	}

	// A 16-byte header before each block keeps its size, for realloc.
	void* BootAllocate(std::size_t size)
	{
		// The size is rounded up to a multiple of 16 and the header added: 20 bytes take 16 + 32 =
		// 48.
		const std::size_t need = 16 + ((size + 15) & ~std::size_t(15));
		// The atomic add gives each caller a range of its own without a lock, which could itself
		// need memory this early.
		const std::size_t at = __atomic_fetch_add(&g_bootUsed, need, __ATOMIC_RELAXED);
		if (at + need > BootSize)
			return nullptr;
		std::memcpy(g_boot + at, &size, sizeof size);
		return g_boot + at + 16;
	}

	std::size_t BootBlockSize(const void* p)
	{
		std::size_t size;
		// Valid for pointers from BootAllocate alone, since other blocks have no such header;
		// realloc checks with FromBoot first.
		std::memcpy(&size, static_cast<const char*>(p) - 16, sizeof size);
		return size;
	}

	template <class Fn>
	Fn Next(const char* name)
	{
		// RTLD_NEXT skips the definitions in this program. An ordinary lookup could find the
		// malloc below, which would then call itself without end.
		return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
	}

	// False while the lookup runs on this thread: the caller then serves itself from the boot block.
	bool Resolved()
	{
		// Pairs with the release store of g_free: a thread that sees it set also sees the other
		// four pointers.
		if (__atomic_load_n(&g_free, __ATOMIC_ACQUIRE))
			return true;
		if (t_state.resolving)
			return false;
		t_state.resolving = true;
		// Two threads may get here together; both find the same functions, so storing them twice
		// does no harm.
		const auto m = Next<MallocFn>("malloc");
		const auto c = Next<CallocFn>("calloc");
		const auto r = Next<ReallocFn>("realloc");
		const auto a = Next<MemalignFn>("posix_memalign");
		const auto f = Next<FreeFn>("free");
		__atomic_store_n(&g_malloc, m, __ATOMIC_RELAXED);
		__atomic_store_n(&g_calloc, c, __ATOMIC_RELAXED);
		__atomic_store_n(&g_realloc, r, __ATOMIC_RELAXED);
		__atomic_store_n(&g_memalign, a, __ATOMIC_RELAXED);
		__atomic_store_n(&g_free, f, __ATOMIC_RELEASE);
		t_state.resolving = false;
		return f != nullptr;
	}

	std::uint64_t NextRandom(std::uint64_t& state)
	{
		// One step of the SplitMix64 generator. The result depends on the state alone, so the same
		// seed gives the same series of failures.
		std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
		z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
		z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
		return z ^ (z >> 31);
	}

	bool ShouldFail(std::size_t size)
	{
		State& s = t_state;
		// Returns before counting, so paused allocations, and direct mallocs under newOnly, do not
		// shift the numbers of the others.
		if (s.mode == Mode::None || s.paused > 0 || (s.newOnly && !s.inNew))
			return false;
		// Counted before the comparison, so the first allocation is number 1 and FailOnly(1) hits
		// it.
		const std::uint64_t number = ++s.count;
		bool fail = false;
		switch (s.mode)
		{
		case Mode::From: fail = number >= s.n; break;
		case Mode::Only: fail = number == s.n; break;
		// The upper 53 bits, scaled by 2^-53, give a double from 0 up to but not including 1. A
		// chance of 0 therefore fails nothing and a chance of 1 fails all.
		case Mode::Random: fail = double(NextRandom(s.random) >> 11) * 0x1.0p-53 < s.chance; break;
		// A request of exactly n bytes still succeeds.
		case Mode::Larger: fail = size > s.n; break;
		case Mode::None: break;
		}
		if (fail)
			++s.failed;
		return fail;
	}

	// Starts a fault with fresh counters. It leaves paused and newOnly as they are, so arming
	// inside a Pause takes effect when the Pause ends.
	void Arm(Mode mode, std::uint64_t n, double chance, std::uint64_t seed)
	{
		State& s = t_state;
		s.mode = Mode::None;
		s.n = n;
		s.count = 0;
		s.failed = 0;
		s.random = seed;
		s.chance = chance;
		s.mode = mode;
	}

	// Follows posix_memalign: the error is the return value and errno is not set here. During the
	// lookup it reports no memory instead of using the boot block.
	int AlignedAllocate(void** out, std::size_t alignment, std::size_t size)
	{
		if (!Resolved())
		{
			*out = nullptr;
			return ENOMEM;
		}
		if (ShouldFail(size))
		{
			*out = nullptr;
			return ENOMEM;
		}
		return g_memalign(out, alignment, size);
	}

	void* NewAligned(std::size_t size, std::align_val_t alignment)
	{
		void* p = nullptr;
		std::size_t a = static_cast<std::size_t>(alignment);
		// posix_memalign refuses an alignment smaller than a pointer, so an alignment of 4 is
		// raised to 8 on a 64-bit system.
		if (a < sizeof(void*))
			a = sizeof(void*);
		t_state.inNew = true;
		const int result = AlignedAllocate(&p, a, size ? size : 1);
		t_state.inNew = false;
		return result == 0 ? p : nullptr;
	}

	void* NewPlain(std::size_t size)
	{
		t_state.inNew = true;
		// This is the malloc defined below, so the request is counted there, once. Size 0 becomes
		// 1 because operator new must not answer a successful request with null, which malloc(0)
		// may do.
		void* p = malloc(size ? size : 1);
		t_state.inNew = false;
		return p;
	}
}

extern "C"
{
	void* malloc(std::size_t size)
	{
		if (!Resolved())
			return BootAllocate(size);
		if (ShouldFail(size))
		{
			errno = ENOMEM;
			return nullptr;
		}
		return g_malloc(size);
	}

	void* calloc(std::size_t count, std::size_t size)
	{
		if (!Resolved())
		{
			if (size && count > std::size_t(-1) / size)
				return nullptr;
			// The boot block is zero and never reused.
			return BootAllocate(count * size);
		}
		// A product that overflows counts as the largest size, so that a size limit refuses it
		// instead of seeing a small wrapped number. Without a fault, the real calloc gets both
		// factors and does its own check.
		if (ShouldFail(size && count > std::size_t(-1) / size ? std::size_t(-1) : count * size))
		{
			errno = ENOMEM;
			return nullptr;
		}
		return g_calloc(count, size);
	}

	void* realloc(void* p, std::size_t size)
	{
		if (!Resolved())
			return nullptr;
		if (ShouldFail(size))
		{
			errno = ENOMEM;
			return nullptr;
		}
		// The real realloc does not know blocks from the boot block, so the contents move to a new
		// block and the old one is left where it is.
		if (FromBoot(p))
		{
			void* q = g_malloc(size);
			if (q)
			{
				const std::size_t old = BootBlockSize(p);
				// Copies the smaller of the two sizes: growing from 20 to 100 bytes copies 20,
				// shrinking from 100 to 20 also copies 20.
				std::memcpy(q, p, old < size ? old : size);
			}
			return q;
		}
		return g_realloc(p, size);
	}

	void free(void* p)
	{
		// Boot blocks must not reach the real free, which did not allocate them.
		if (!p || FromBoot(p) || !Resolved())
			return;
		g_free(p);
	}

	int posix_memalign(void** out, std::size_t alignment, std::size_t size)
	{
		return AlignedAllocate(out, alignment, size);
	}

	void* aligned_alloc(std::size_t alignment, std::size_t size)
	{
		void* p = nullptr;
		return AlignedAllocate(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size) == 0 ? p : nullptr;
	}

	void* memalign(std::size_t alignment, std::size_t size)
	{
		return aligned_alloc(alignment, size);
	}
}

void* operator new(std::size_t size)
{
	if (void* p = NewPlain(size))
		return p;
	throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
	// Goes through the single-object form, so the allocation is counted once and fails in the same
	// way.
	return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	// Gives null on failure, since throwing out of a noexcept function would end the program.
	return NewPlain(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
	return NewPlain(size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
	if (void* p = NewAligned(size, alignment))
		return p;
	throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
	return operator new(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return NewAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
	return NewAligned(size, alignment);
}

// All forms can share free because the matching operator new forms take their memory from malloc
// or posix_memalign, and free accepts blocks of both. The size and alignment are not needed.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t) noexcept { free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { free(p); }

namespace tvl::test::failing
{
	void FailFrom(std::uint64_t n) { Arm(Mode::From, n, 0.0, 0); }
	void FailOnly(std::uint64_t n) { Arm(Mode::Only, n, 0.0, 0); }
	void FailRandomly(double chance, std::uint64_t seed) { Arm(Mode::Random, 0, chance, seed); }
	void FailLargerThan(std::uint64_t bytes) { Arm(Mode::Larger, bytes, 0.0, 0); }
	std::uint64_t Allocations() { return t_state.count; }
	std::uint64_t Failed() { return t_state.failed; }
	// Also sets both counters to 0, so Allocations() and Failed() must be read before it, or
	// before the end of a Scope.
	void Clear() { Arm(Mode::None, 0, 0.0, 0); }
	void FailNewOnly(bool on) { t_state.newOnly = on; }
	Pause::Pause() { ++t_state.paused; }
	Pause::~Pause() { --t_state.paused; }
}
