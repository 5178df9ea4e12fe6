#pragma once
#include <string>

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

	bool ChangeDirectory(const std::string& path);
	std::string CurrentDirectory();
}
