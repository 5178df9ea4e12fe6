#pragma once
#include "DateTime.hpp"
#include "Optional.hpp"
#include "String.hpp"
#include "Types.hpp"

namespace tvl
{
	// A path as the engine passes it around: "/" or "\" separators, UTF-16.
	using FilePath = String;

	// Attribute bits of FileAttributes::attributes.
	namespace FileAttribute
	{
		constexpr uint32 ReadOnly = 0x1;
		constexpr uint32 Directory = 0x10;
		constexpr uint32 Normal = 0x80; // none of the others
	}

	struct FileAttributes
	{
		uint32 attributes = 0;
		// Nanoseconds since 1970-01-01 UTC (DateTime::FromFileTime); creation is 0 where the file system keeps none.
		int64 creationTime = 0;
		int64 lastAccessTime = 0;
		int64 lastWriteTime = 0;
		uint32 fileSizeHigh = 0;
		uint32 fileSizeLow = 0;
	};
}

namespace tvl::FileSystem
{
	// Paths take "/" or "\"; every path returned uses "/", and a folder's path ends with "/".

	bool Exists(const String& path);
	bool IsDirectory(const String& path);

	// The text after the last "." anywhere in the path, A-Z lowered; empty without a ".".
	String Extension(const String& path);
	// The file name without its folders and without its last extension.
	String BaseName(const String& path);

	String FullPath(const String& path);
	// The full path's folder, ending with "/".
	String ParentPath(const String& path);
	String NormalizePath(const String& path);

	String ModulePath();
	// The current folder when the program's static data was initialised.
	String InitialPath();

	// A file's size, or the size of everything below a folder.
	int64 Size(const String& path);
	// Directory links are not followed.
	int64 DirectorySize(const String& path);

	Optional<FileAttributes> GetAttributes(const String& path);
	// The last write, in local time.
	Optional<DateTime> WriteTime(const String& path);

	bool CreateDirectories(const String& path);
	bool CreateParentDirectories(const String& path);

	// Deletes a file or a whole folder (to the trash with allowUndo); no shell is involved.
	bool Remove(const String& path, bool allowUndo);

	// A new empty file with a unique name in the user's temporary folder.
	String UniqueFilePath();
}
