/*
 * Defines the C library's open, read, sync and close calls in this program and hands each one on
 * to the next definition that dlsym finds. An open compares its path with the faults set and
 * records under the new descriptor the ones it is to meet. The later calls know only a descriptor,
 * so they look it up in those records. Settings and records share one mutex, and an atomic flag
 * lets calls skip it while no fault is set. Since paths are matched at open, a fault set by path
 * must be there before the file is opened.
 */
#include "FaultyFiles.hpp"
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <unordered_map>

namespace
{
	struct Fault
	{
		std::string readPath;
		// Negative means no read fault; 0 fails the very first read.
		std::int64_t readAfter = -1;
		std::string closePath;
		std::string syncPath;
		std::string holdPath;
	};

	struct Tracked
	{
		bool readFault = false;
		bool closeFault = false;
		bool syncFault = false;
		// Counts bytes, not positions: a pread that reads the same part twice counts it twice.
		std::int64_t bytesRead = 0;
	};

	std::mutex& Lock()
	{
		static std::mutex m;
		return m;
	}
	// Built on first use, because another source file's static initializer may set a fault before
	// this file's globals are constructed.
	Fault& Faults()
	{
		static Fault f;
		return f;
	}
	std::unordered_map<int, Tracked>& Files()
	{
		static std::unordered_map<int, Tracked> files;
		return files;
	}
	// Raised with any fault and lowered only by Clear(); ReleaseHeld() leaves it up, as other
	// faults may still be set.
	std::atomic<bool> g_armed{ false };
	std::atomic<int> g_failed{ 0 };

	template <class Fn>
	Fn Next(const char* name)
	{
		// RTLD_NEXT starts the search after this object, so a wrapper finds the real call and not
		// itself.
		return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
	}

	bool Matches(const std::string& part, const char* path)
	{
		// An empty part means the fault is not set; without this test it would be found in every
		// path.
		return !part.empty() && path && std::string(path).find(part) != std::string::npos;
	}

	std::condition_variable& HoldChanged()
	{
		static std::condition_variable changed;
		return changed;
	}
	// Opens waiting at this moment, guarded by Lock().
	int g_held = 0;

	// An open of a path the hold matches waits until the hold is cleared; a test that never clears it loses
	// half a minute, not its run.
	void HoldIfMatching(const char* path)
	{
		if (!g_armed.load())
			return;
		std::unique_lock lock(Lock());
		// Reads the setting afresh at each wake, so emptying the text is what ends the wait.
		const auto held = [&] { return Matches(Faults().holdPath, path); };
		if (!held())
			return;
		++g_held;
		HoldChanged().notify_all();
		// The mutex is let go while waiting, so other threads can still open files and release the
		// hold. After the 30 seconds the open goes ahead though the hold is still set.
		HoldChanged().wait_for(lock, std::chrono::seconds(30), [&] { return !held(); });
		--g_held;
		HoldChanged().notify_all();
	}

	// Notes the faults a new descriptor is to meet; gives the descriptor back.
	int Track(int fd, const char* path, int flags)
	{
		if (fd < 0 || !g_armed.load())
			return fd;
		std::lock_guard lock(Lock());
		const Fault& f = Faults();
		Tracked t;
		t.readFault = f.readAfter >= 0 && Matches(f.readPath, path);
		// O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out
		// first: O_WRONLY | O_CREAT gives O_WRONLY, which counts as written.
		t.closeFault = (flags & O_ACCMODE) != O_RDONLY && Matches(f.closePath, path);
		t.syncFault = Matches(f.syncPath, path);
		// Descriptor numbers are reused, so an unmatched file drops whatever record its number
		// still has; otherwise it would meet the faults of an earlier file.
		if (t.readFault || t.closeFault || t.syncFault)
			Files()[fd] = t;
		else
			Files().erase(fd);
		return fd;
	}

	int Fail()
	{
		++g_failed;
		errno = EIO;
		return -1;
	}

	bool SyncFails(int fd)
	{
		if (!g_armed.load())
			return false;
		std::lock_guard lock(Lock());
		const auto it = Files().find(fd);
		return it != Files().end() && it->second.syncFault;
	}

	// A read of up to size bytes through the call given, cut short or failed where the descriptor's fault says.
	template <class Call>
	ssize_t Read(int fd, size_t size, Call call)
	{
		if (g_armed.load())
		{
			std::unique_lock lock(Lock());
			const auto it = Files().find(fd);
			if (it != Files().end() && it->second.readFault)
			{
				// With a limit of 100 and reads of 64 bytes, the first gets 64, the second is cut
				// to the 36 left and the third fails with EIO.
				const std::int64_t left = Faults().readAfter - it->second.bytesRead;
				if (left <= 0)
					return Fail();
				// The real read may block, and holding the mutex through it would stall other
				// calls that need it.
				lock.unlock();
				const ssize_t n = call(std::min<size_t>(size, static_cast<size_t>(left)));
				lock.lock();
				if (n > 0)
				{
					// Looked up again because a close() or Clear() in another thread may have
					// erased the record and left the iterator invalid.
					const auto again = Files().find(fd);
					if (again != Files().end())
						again->second.bytesRead += n;
				}
				return n;
			}
		}
		return call(size);
	}

	using OpenFn = int (*)(const char*, int, ...);
	using OpenAtFn = int (*)(int, const char*, int, ...);
}

// open's mode argument is there only with O_CREAT or O_TMPFILE.
#define TOVEL_OPEN_MODE(flags) \
	mode_t mode = 0; \
	if ((flags) & (O_CREAT | O_TMPFILE)) \
	{ \
		va_list ap; \
		va_start(ap, flags); \
		mode = va_arg(ap, mode_t); \
		va_end(ap); \
	}

extern "C"
{
	int open(const char* path, int flags, ...)
	{
		TOVEL_OPEN_MODE(flags)
		HoldIfMatching(path);
		static const auto next = Next<OpenFn>("open");
		return Track(next(path, flags, mode), path, flags);
	}

	int open64(const char* path, int flags, ...)
	{
		TOVEL_OPEN_MODE(flags)
		HoldIfMatching(path);
		static const auto next = Next<OpenFn>("open64");
		return Track(next(path, flags, mode), path, flags);
	}

	int openat(int dir, const char* path, int flags, ...)
	{
		TOVEL_OPEN_MODE(flags)
		HoldIfMatching(path);
		static const auto next = Next<OpenAtFn>("openat");
		return Track(next(dir, path, flags, mode), path, flags);
	}

	int openat64(int dir, const char* path, int flags, ...)
	{
		TOVEL_OPEN_MODE(flags)
		HoldIfMatching(path);
		static const auto next = Next<OpenAtFn>("openat64");
		return Track(next(dir, path, flags, mode), path, flags);
	}

	ssize_t read(int fd, void* buffer, size_t size)
	{
		static const auto next = Next<ssize_t (*)(int, void*, size_t)>("read");
		return Read(fd, size, [&](size_t n) { return next(fd, buffer, n); });
	}

	ssize_t pread(int fd, void* buffer, size_t size, off_t offset)
	{
		static const auto next = Next<ssize_t (*)(int, void*, size_t, off_t)>("pread");
		return Read(fd, size, [&](size_t n) { return next(fd, buffer, n, offset); });
	}

	ssize_t pread64(int fd, void* buffer, size_t size, off64_t offset)
	{
		static const auto next = Next<ssize_t (*)(int, void*, size_t, off64_t)>("pread64");
		return Read(fd, size, [&](size_t n) { return next(fd, buffer, n, offset); });
	}

	int fsync(int fd)
	{
		static const auto next = Next<int (*)(int)>("fsync");
		return SyncFails(fd) ? Fail() : next(fd);
	}

	int fdatasync(int fd)
	{
		static const auto next = Next<int (*)(int)>("fdatasync");
		return SyncFails(fd) ? Fail() : next(fd);
	}

	int close(int fd)
	{
		static const auto next = Next<int (*)(int)>("close");
		bool fail = false;
		if (g_armed.load())
		{
			std::lock_guard lock(Lock());
			const auto it = Files().find(fd);
			if (it != Files().end())
			{
				// The record goes before the real close: once that returns, another thread's open
				// may get the same number, and its new record would be the one erased.
				fail = it->second.closeFault;
				Files().erase(it);
			}
		}
		const int result = next(fd);
		return fail ? Fail() : result;
	}
}

namespace tvl::test::faulty
{
	void FailReadsAfter(const std::string& pathPart, std::int64_t bytes)
	{
		std::lock_guard lock(Lock());
		// One path part is kept for each kind of fault, so a second call replaces the first. Files
		// already marked stay marked but go by the new limit.
		Faults().readPath = pathPart;
		Faults().readAfter = bytes;
		g_armed = true;
	}

	void FailReadsOfDescriptorAfter(int fd, std::int64_t bytes)
	{
		std::lock_guard lock(Lock());
		// The limit is shared with the files marked by path, so this changes theirs too.
		Faults().readAfter = bytes;
		Tracked t;
		t.readFault = true;
		Files()[fd] = t;
		g_armed = true;
	}

	void FailCloseOfWritten(const std::string& pathPart)
	{
		std::lock_guard lock(Lock());
		Faults().closePath = pathPart;
		g_armed = true;
	}

	void FailSync(const std::string& pathPart)
	{
		std::lock_guard lock(Lock());
		Faults().syncPath = pathPart;
		g_armed = true;
	}

	void HoldOpens(const std::string& pathPart)
	{
		std::lock_guard lock(Lock());
		Faults().holdPath = pathPart;
		g_armed = true;
	}

	void ReleaseHeld()
	{
		std::lock_guard lock(Lock());
		Faults().holdPath.clear();
		HoldChanged().notify_all();
	}

	bool WaitForHeldOpen()
	{
		std::unique_lock lock(Lock());
		// Returns at once when an open is already held, so it does not matter which thread gets
		// there first.
		return HoldChanged().wait_for(lock, std::chrono::seconds(60), [] { return g_held > 0; });
	}

	int FailedCalls()
	{
		return g_failed.load();
	}

	void Clear()
	{
		std::lock_guard lock(Lock());
		Faults() = Fault{};
		// Files still open lose their marks as well, and their later calls pass through.
		Files().clear();
		g_armed = false;
		g_failed = 0;
		HoldChanged().notify_all();
	}
}
