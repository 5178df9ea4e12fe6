/*
 * Reads file metadata through statx, creates temporary files and sends paths to the desktop trash
 * through GIO. The functions are independent and report failure through an empty result or false.
 */
#include "FileInfo.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <vector>
#include <gio/gio.h>

namespace tvl::platform
{
	namespace
	{
		std::int64_t Nanoseconds(const struct statx_timestamp& t)
		{
			return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
		}
	}

	std::optional<FileInfo> GetFileInfo(const std::string& path)
	{
		if (path.empty())
			return std::nullopt;
		struct statx st;
		if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
			return std::nullopt;
		FileInfo info;
		info.isDirectory = S_ISDIR(st.stx_mode);
		// Looks at the owner's write bit alone, not at whether this process may write.
		info.isReadOnly = (st.stx_mode & S_IWUSR) == 0;
		// The returned mask tells whether the file system supplied a birth time.
		info.creationTime = (st.stx_mask & STATX_BTIME) ? Nanoseconds(st.stx_btime) : 0;
		info.lastAccessTime = Nanoseconds(st.stx_atime);
		info.lastWriteTime = Nanoseconds(st.stx_mtime);
		info.size = st.stx_size;
		return info;
	}

	std::string CreateTempFile(const std::string& prefix)
	{
		const char* dir = std::getenv("TMPDIR");
		std::string folder = (dir && *dir) ? dir : "/tmp";
		if (folder.back() != '/')
			folder += '/';
		std::string pattern = folder + prefix + "XXXXXX";
		// mkostemp replaces the six X characters in place, so it needs a writable, null-terminated
		// copy; the finished name is read back from it.
		std::vector<char> name(pattern.begin(), pattern.end());
		name.push_back('\0');
		const int fd = ::mkostemp(name.data(), O_CLOEXEC);
		if (fd < 0)
			return {};
		::close(fd);
		return std::string(name.data());
	}

	bool MoveToTrash(const std::string& path)
	{
		if (path.empty())
			return false;
		GFile* file = g_file_new_for_path(path.c_str());
		GError* error = nullptr;
		const gboolean ok = g_file_trash(file, nullptr, &error);
		if (error)
			g_error_free(error);
		g_object_unref(file);
		return ok != FALSE;
	}
}
