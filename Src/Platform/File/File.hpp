#pragma once
#include <cstdint>
#include <string>

// Plain POSIX file descriptors behind the engine's readers and writers.
namespace tvl::platform
{
	enum class FileAccess
	{
		Read,        // existing regular files only
		WriteTrunc,  // create or empty
		WriteAppend, // open or create, positioned at the end
	};

	enum class SeekFrom
	{
		Begin,
		Current,
		End,
	};

	constexpr int InvalidFile = -1;

	// The path is UTF-8 and already resolved. Returns InvalidFile on failure.
	int OpenFile(const std::string& path, FileAccess access);
	void CloseFile(int file);

	// -1 when it cannot be told.
	std::int64_t FileSize(int file);

	// The new position, or -1 (the position is then unchanged).
	std::int64_t SeekFile(int file, std::int64_t offset, SeekFrom from);

	// Loop until the count is met, the end of the file or an error; never a short count on success.
	std::int64_t ReadFile(int file, void* buffer, std::int64_t size);
	std::int64_t WriteFile(int file, const void* buffer, std::int64_t size);

	// Writing that replaces a file only when it is complete goes to a new file beside it: "<target>.part",
	// or ".part2", ".part3", ... where that name is taken. Made with O_EXCL, so no existing file or link
	// is ever reused. Returns the open descriptor (InvalidFile on failure) and the name in partPath.
	int CreatePartFile(const std::string& target, std::string& partPath);

	// Puts the finished part file in the target's place; false, with the part file removed, when it cannot.
	bool ReplaceWithPartFile(const std::string& partPath, const std::string& target);
}
