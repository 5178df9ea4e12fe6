#pragma once
#include <string>
#include <vector>

namespace tvl::platform
{
	// "\" becomes "/"; when the exact spelling is missing, each component is matched
	// case-insensitively against the folder's entries. Paths that match nothing come back normalised.
	std::string ResolvePath(const std::string& utf8Path);

	bool IsDirectory(const std::string& path);
	bool IsFile(const std::string& path);

	// The running executable's full path (from /proc/self/exe) and its folder.
	std::string ExecutablePath();
	std::string ExecutableDirectory();

	// The names of a folder's entries ("." and ".." left out) in the order the system gives them; false, with
	// no names, when it cannot be read. Without memory for a name it throws std::bad_alloc, with the folder
	// closed: the standard library's directory iterators end the process instead.
	bool ListFolder(const std::string& folder, std::vector<std::string>& names);

	// The bytes of the regular files in a folder and every folder below it, links neither counted nor
	// followed, unreadable folders passed over; 0 for what is no readable folder. Throws std::bad_alloc only.
	unsigned long long TreeSize(const std::string& folder);

	bool ChangeDirectory(const std::string& path);
	std::string CurrentDirectory();
}
