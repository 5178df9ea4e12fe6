#include <gtest/gtest.h>
#include <cstdlib>
#include <Platform/Memory/Heap.hpp>
#if defined(__GLIBC__)
#include <dlfcn.h>
#include <malloc.h>
#endif

namespace
{
	TEST(Heap, ExplicitAllocatorTunablesWin)
	{
		const struct
		{
			const char* tunables;
			bool tuned;
		} cases[] = {
			{ nullptr, false },
			{ "", false },
			{ "glibc.rtld.nns=4", false },
			{ "glibc.malloc.tcache_count=7", true },
			{ "glibc.rtld.nns=4:glibc.malloc.trim_threshold=131072", true },
		};
		for (const auto& c : cases)
			EXPECT_EQ(tvl::platform::HeapTunedByEnvironment(c.tunables), c.tuned) << (c.tunables ? c.tunables : "(unset)");
	}

#if defined(__GLIBC__)
	// mallinfo2() describes glibc's own heap: under a sanitizer that brings its own allocator (address, thread,
	// memory) or a preloaded one, the process's malloc is another and its figures mean nothing here.
	bool MallocIsGlibcs()
	{
		void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
		if (!libc)
			return false;
		void* own = dlsym(libc, "malloc");
		void* used = dlsym(RTLD_DEFAULT, "malloc");
		dlclose(libc);
		return own && own == used;
	}

	// A block as large as the software GL driver's per-draw allocation, many times over: it comes from the heap,
	// and freeing it gives no pages back.
	TEST(Heap, LargeBlocksStayInTheHeap)
	{
		if (!MallocIsGlibcs())
			GTEST_SKIP() << "the process's malloc is not glibc's";
		if (tvl::platform::HeapTunedByEnvironment(std::getenv("GLIBC_TUNABLES")))
			GTEST_SKIP() << "the environment tunes the allocator";
		tvl::platform::KeepHeapStable();
		const struct mallinfo2 before = mallinfo2();
		void* block = std::malloc(4 * 1024 * 1024);
		ASSERT_NE(block, nullptr);
		static_cast<volatile char*>(block)[0] = 1;
		const struct mallinfo2 held = mallinfo2();
		std::free(block);
		const struct mallinfo2 after = mallinfo2();
		EXPECT_EQ(held.hblks, before.hblks) << "the block was mapped on its own";
		EXPECT_EQ(after.arena, held.arena) << "the heap was trimmed";
	}

	// What start-up freed goes back once; the thresholds still hold for the frames after it.
	TEST(Heap, StartupGarbageIsGivenBackOnceAndFramesStayStable)
	{
		if (!MallocIsGlibcs())
			GTEST_SKIP() << "the process's malloc is not glibc's";
		if (tvl::platform::HeapTunedByEnvironment(std::getenv("GLIBC_TUNABLES")))
			GTEST_SKIP() << "the environment tunes the allocator";
		tvl::platform::KeepHeapStable();
		constexpr std::size_t Block = 8 * 1024 * 1024;
		void* startup = std::malloc(Block);
		ASSERT_NE(startup, nullptr);
		static_cast<volatile char*>(startup)[Block - 1] = 1;
		std::free(startup);
		const struct mallinfo2 kept = mallinfo2();
		tvl::platform::ReleaseStartupHeap();
		const struct mallinfo2 released = mallinfo2();
		EXPECT_LE(released.arena + Block / 2, kept.arena) << "the freed start-up block is still held";

		void* frame = std::malloc(Block);
		ASSERT_NE(frame, nullptr);
		static_cast<volatile char*>(frame)[Block - 1] = 1;
		const struct mallinfo2 held = mallinfo2();
		std::free(frame);
		const struct mallinfo2 after = mallinfo2();
		EXPECT_EQ(held.hblks, released.hblks) << "the frame's block was mapped on its own";
		EXPECT_EQ(after.arena, held.arena) << "the heap was trimmed after start-up";
	}
#endif
}
