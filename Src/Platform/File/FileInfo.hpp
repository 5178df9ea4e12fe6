#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace tvl::platform
{
	struct FileInfo
	{
		bool isDirectory = false;
		bool isReadOnly = false;
		// Nanoseconds since 1970-01-01 UTC; creation is 0 where the file system does not keep it.
		std::int64_t creationTime = 0;
		std::int64_t lastAccessTime = 0;
		std::int64_t lastWriteTime = 0;
		std::uint64_t size = 0;
	};

	// Follows links, as the engine's callers want the target; empty when the path cannot be read.
	std::optional<FileInfo> GetFileInfo(const std::string& path);

	// Creates a new empty file named <prefix>XXXXXX in the user's temporary folder; empty on failure.
	std::string CreateTempFile(const std::string& prefix);

	// Moves a file or folder to the desktop trash; false when the trash cannot take it.
	bool MoveToTrash(const std::string& path);
}
