/*
 * Serves the program's global new from malloc or aligned_alloc and adds one to a per-thread
 * counter for each request, failed ones included. Nothing here lowers or resets the counter, so a
 * measurement is the difference of two readings on the same thread. The operators are not inline,
 * so only one source file of a program may include this header.
 */
#pragma once
// Counts the heap allocations of the calling thread: the replaced global operator new of one program.
#include <cstdint>
#include <cstdlib>
#include <new>

namespace spritebench
{
	inline thread_local std::uint64_t t_allocations = 0;
}

void* operator new(std::size_t size)
{
	++spritebench::t_allocations;
	// malloc(0) may return null, so one byte is requested instead and null means failure only.
	if (void* p = std::malloc(size ? size : 1))
		return p;
	throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
	return operator new(size);
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	++spritebench::t_allocations;
	return std::malloc(size ? size : 1);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
	return operator new(size, tag);
}

void* operator new(std::size_t size, std::align_val_t align)
{
	++spritebench::t_allocations;
	const std::size_t a = static_cast<std::size_t>(align);
	// The size is rounded up to a multiple of the alignment: 40 bytes at 32 give 71 / 32 * 32 =
	// 64.
	if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
		return p;
	throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t align)
{
	return operator new(size, align);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
