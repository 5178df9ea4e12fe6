#pragma once
#include <cstdint>
#include <string>

// Makes the system's file calls fail for the files a test names, as a bad disk or a lost network mount
// makes them fail. A program linking this library has open, read, fsync and close of its own, which every
// library in the process calls instead of the C library's; they pass through unless a fault is set.
// tovel_faulty_archive_reader is the engine's archive reader with them (FaultyArchiveReader.cpp).
// Faults are matched by a part of the path the file was opened by, and last until cleared.
namespace tvl::test::faulty
{
	// read() and pread() of a matching file fail with EIO once this many bytes of it were read through one
	// descriptor.
	void FailReadsAfter(const std::string& pathPart, std::int64_t bytes);
	// The same for a descriptor open already (one a program was handed).
	void FailReadsOfDescriptorAfter(int fd, std::int64_t bytes);

	// close() of a matching file that was opened for writing fails with EIO (the descriptor is freed, as
	// Linux frees it), as NFS reports write-back it lost.
	void FailCloseOfWritten(const std::string& pathPart);

	// fsync() and fdatasync() of a matching file fail with EIO.
	void FailSync(const std::string& pathPart);

	// open() of a matching path waits until ReleaseHeld() or Clear(), as a slow network mount keeps it waiting.
	void HoldOpens(const std::string& pathPart);
	void ReleaseHeld();
	// Returns once an open is held (false after a minute without one).
	bool WaitForHeldOpen();

	// How many calls the faults above failed since the last Clear().
	int FailedCalls();

	void Clear();

	// Clears every fault at the end of a scope, so a failing assertion leaves none behind.
	struct Scope
	{
		Scope() { Clear(); }
		~Scope() { Clear(); }
		Scope(const Scope&) = delete;
		Scope& operator=(const Scope&) = delete;
	};
}
