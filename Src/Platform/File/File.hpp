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
		WriteNew,    // create a file that does not exist yet (EEXIST when something has the name)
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
	// False when the system reports an error for the file's last writes (as NFS does for lost write-back).
	// The descriptor is gone either way.
	bool CloseFile(int file);

	// Puts the file's data on the disk; false, with errno set, when the system cannot.
	bool SyncFile(int file);

	// -1 when it cannot be told.
	std::int64_t FileSize(int file);

	// The new position, or -1 (the position is then unchanged).
	std::int64_t SeekFile(int file, std::int64_t offset, SeekFrom from);

	// Loops until the count is met, the end of the file or an error. The bytes read come back either way;
	// `failed` tells an error (errno kept) from the end of the file, which is not one.
	std::int64_t ReadFile(int file, void* buffer, std::int64_t size, bool& failed);
	// Loop until the count is met, the end of the file or an error; never a short count on success.
	std::int64_t WriteFile(int file, const void* buffer, std::int64_t size);

	// Writing that replaces a file only when it is complete goes to a new file beside it: "<target>.part",
	// or ".part2", ".part3", ... where that name is taken. Made with O_EXCL, so no existing file or link
	// is ever reused. Returns the open descriptor (InvalidFile on failure, errno set) and the name in partPath.
	// A target that is a symbolic link stands for the file it leads to: the part file goes beside that one.
	// An existing target gives the part file its permission bits (and owner, where the process may), and one
	// the process may not write (a read-only file, not root) is refused with EACCES, as an in-place open is;
	// a folder with EISDIR, and anything else that is no regular file (a device, a pipe) with EINVAL.
	int CreatePartFile(const std::string& target, std::string& partPath);

	enum class PartSync
	{
		Always,        // the part file's data reaches the disk before it takes the target's place
		WhenReplacing, // only where an older file would be lost: a new name has nothing to lose
		Synced,        // the caller synced it through its own descriptor: only renamed
	};

	// Puts the finished, closed part file in the target's place (the file a link target leads to), its data
	// synced first as the policy says; false, with errno set and the part file removed, when it cannot.
	bool ReplaceWithPartFile(const std::string& partPath, const std::string& target, PartSync sync = PartSync::Always);

	// The same inside a folder given by its descriptor, for writers that work relative to one: the name is a
	// single component, and what stands at it (a file, a link) is what gets replaced; nothing is followed.
	// The new file takes the mode given (less the umask), not an older file's.
	int CreatePartFileAt(int folder, const std::string& name, unsigned mode, std::string& partName);

	// Renames the closed part file in partFolder over the name in folder (a link of that name is replaced
	// itself), its data synced first as the policy says; false, with errno set and the part file removed.
	bool ReplaceWithPartFileAt(int partFolder, const std::string& partName, int folder, const std::string& name,
		PartSync sync = PartSync::Always);

	// The file a path stands for when written: a symbolic link is followed (also one that leads nowhere
	// yet) to the name it leads to. Any other path comes back as it is.
	std::string WriteTargetOf(const std::string& path);
}
