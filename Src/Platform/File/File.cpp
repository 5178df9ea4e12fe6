#include "File.hpp"
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <string>

namespace tvl::platform
{
	namespace
	{
		// One system call moves at most this much; larger requests loop.
		constexpr std::int64_t MaxChunk = std::int64_t(1) << 30;

		// Synced through a descriptor of its own: the writer's may be closed, or inside a library. A part file
		// may carry a mode that denies its owner reading (0200): fsync works through a descriptor opened for
		// writing as well.
		bool SyncClosedFile(int folder, const std::string& name, int flags)
		{
			int fd = InvalidFile;
			for (const int access : { O_RDONLY, O_WRONLY })
			{
				do
					fd = ::openat(folder, name.c_str(), access | flags | O_CLOEXEC);
				while (fd < 0 && errno == EINTR);
				if (fd >= 0 || errno != EACCES)
					break;
			}
			if (fd < 0)
				return false;
			const bool synced = SyncFile(fd);
			const bool closed = CloseFile(fd);
			return synced && closed;
		}
	}

	int OpenFile(const std::string& path, FileAccess access)
	{
		if (path.empty())
			return InvalidFile;

		int flags = O_CLOEXEC;
		switch (access)
		{
		case FileAccess::Read: flags |= O_RDONLY; break;
		case FileAccess::WriteTrunc: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
		case FileAccess::WriteAppend: flags |= O_WRONLY | O_CREAT; break;
		case FileAccess::WriteNew: flags |= O_WRONLY | O_CREAT | O_EXCL; break;
		}

		int fd;
		do
			fd = ::open(path.c_str(), flags, 0666);
		while (fd < 0 && errno == EINTR);
		if (fd < 0)
			return InvalidFile;

		// open() accepts folders for reading; the engine's files are regular files only.
		struct stat st;
		if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
		{
			::close(fd);
			return InvalidFile;
		}

		if (access == FileAccess::WriteAppend && ::lseek(fd, 0, SEEK_END) < 0)
		{
			::close(fd);
			return InvalidFile;
		}
		return fd;
	}

	bool CloseFile(int file)
	{
		if (file < 0)
			return true;
		// Linux frees the descriptor even when close() fails, EINTR included: never close it twice.
		const int result = ::close(file);
		return result == 0 || errno == EINTR;
	}

	bool SyncFile(int file)
	{
		if (file < 0)
		{
			errno = EBADF;
			return false;
		}
		int result;
		do
			result = ::fsync(file);
		while (result != 0 && errno == EINTR);
		return result == 0;
	}

	std::int64_t FileSize(int file)
	{
		struct stat st;
		if (file < 0 || ::fstat(file, &st) != 0)
			return -1;
		return static_cast<std::int64_t>(st.st_size);
	}

	std::int64_t SeekFile(int file, std::int64_t offset, SeekFrom from)
	{
		if (file < 0)
			return -1;
		const int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
		const off_t pos = ::lseek(file, static_cast<off_t>(offset), whence);
		return pos < 0 ? -1 : static_cast<std::int64_t>(pos);
	}

	namespace
	{
		// Moves the whole count in pieces, going on after interruptions; stops at the end or an error.
		template <class Bytes, class Op>
		std::int64_t TransferAll(int file, Bytes* bytes, std::int64_t size, Op op)
		{
			if (file < 0 || !bytes || size <= 0)
				return 0;
			std::int64_t done = 0;
			while (done < size)
			{
				const std::int64_t chunk = std::min(size - done, MaxChunk);
				const ssize_t n = op(file, bytes + done, static_cast<std::size_t>(chunk));
				if (n < 0 && errno == EINTR)
					continue;
				if (n <= 0)
					break;
				done += n;
			}
			return done;
		}
	}

	std::int64_t ReadFile(int file, void* buffer, std::int64_t size, bool& failed)
	{
		failed = false;
		if (file < 0)
		{
			failed = true;
			errno = EBADF;
			return 0;
		}
		auto* bytes = static_cast<unsigned char*>(buffer);
		if (!bytes || size <= 0)
			return 0;
		std::int64_t done = 0;
		while (done < size)
		{
			const std::int64_t chunk = std::min(size - done, MaxChunk);
			const ssize_t n = ::read(file, bytes + done, static_cast<std::size_t>(chunk));
			if (n < 0 && errno == EINTR)
				continue;
			if (n < 0)
			{
				failed = true;
				break;
			}
			if (n == 0)
				break;
			done += n;
		}
		return done;
	}

	std::int64_t WriteFile(int file, const void* buffer, std::int64_t size)
	{
		return TransferAll(file, static_cast<const unsigned char*>(buffer), size, ::write);
	}

	std::string WriteTargetOf(const std::string& path)
	{
		std::string current = path;
		// As many links as the system itself follows before it gives up (ELOOP).
		for (int hop = 0; hop < 40; ++hop)
		{
			struct stat st;
			if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
				return current;
			std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
			const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
			if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
				return current;
			link.resize(static_cast<std::size_t>(n));
			if (link.front() != '/')
			{
				const std::size_t slash = current.rfind('/');
				if (slash != std::string::npos)
					link = current.substr(0, slash + 1) + link;
			}
			current = link;
		}
		return current;
	}

	int CreatePartFile(const std::string& target, std::string& partPath)
	{
		partPath.clear();
		if (target.empty())
		{
			errno = ENOENT;
			return InvalidFile;
		}
		const std::string file = WriteTargetOf(target);

		struct stat old;
		const bool replacing = ::stat(file.c_str(), &old) == 0;
		if (replacing)
		{
			if (S_ISDIR(old.st_mode))
			{
				errno = EISDIR;
				return InvalidFile;
			}
			// A device, pipe or socket is no file to put a new one in the place of (an in-place open
			// refuses it too): renaming over it would remove a device node.
			if (!S_ISREG(old.st_mode))
			{
				errno = EINVAL;
				return InvalidFile;
			}
			// The same answer an in-place open for writing gets (root may write a read-only file).
			if (::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0)
				return InvalidFile;
		}

		for (int n = 1; n <= 1000; ++n)
		{
			partPath = file + ".part" + (n > 1 ? std::to_string(n) : std::string());
			int fd;
			do
				fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
			while (fd < 0 && errno == EINTR);
			if (fd >= 0)
			{
				if (replacing)
				{
					// The replacement is the same file to its users: its owner where allowed, then its mode
					// (after the owner, which may clear set-id bits).
					if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
					{
						// Not allowed to give it away: it stays the writer's own, as an editor's save leaves it.
					}
					if (::fchmod(fd, old.st_mode & 07777) != 0)
					{
						const int error = errno;
						::close(fd);
						::unlink(partPath.c_str());
						partPath.clear();
						errno = error;
						return InvalidFile;
					}
				}
				return fd;
			}
			if (errno != EEXIST)
				break;
		}
		const int error = errno;
		partPath.clear();
		errno = error;
		return InvalidFile;
	}

	bool ReplaceWithPartFile(const std::string& partPath, const std::string& target, PartSync sync)
	{
		const auto fail = [&partPath] {
			const int error = errno;
			::unlink(partPath.c_str());
			errno = error;
			return false;
		};
		const std::string file = WriteTargetOf(target);
		struct stat old;
		if ((sync == PartSync::Always || (sync == PartSync::WhenReplacing && ::lstat(file.c_str(), &old) == 0)) &&
			!SyncClosedFile(AT_FDCWD, partPath, 0))
			return fail();
		if (::rename(partPath.c_str(), file.c_str()) != 0)
			return fail();
		return true;
	}
}

namespace tvl::platform
{
	namespace
	{
		// A part name must fit where the name itself just fits: its end gives way to the suffix.
		std::string PartNameFor(const std::string& name, int n)
		{
			const std::string suffix = ".part" + (n > 1 ? std::to_string(n) : std::string());
			constexpr std::size_t MaxName = 255;
			return name.substr(0, std::min(name.size(), MaxName - suffix.size())) + suffix;
		}

	}

	int CreatePartFileAt(int folder, const std::string& name, unsigned mode, std::string& partName)
	{
		partName.clear();
		if (name.empty() || name.find('/') != std::string::npos)
		{
			errno = EINVAL;
			return InvalidFile;
		}
		for (int n = 1; n <= 1000; ++n)
		{
			partName = PartNameFor(name, n);
			int fd;
			do
				fd = ::openat(folder, partName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_t(mode & 07777));
			while (fd < 0 && errno == EINTR);
			if (fd >= 0)
				return fd;
			if (errno != EEXIST)
				break;
		}
		const int error = errno;
		partName.clear();
		errno = error;
		return InvalidFile;
	}

	bool ReplaceWithPartFileAt(int partFolder, const std::string& partName, int folder, const std::string& name, PartSync sync)
	{
		const auto fail = [&] {
			const int error = errno;
			::unlinkat(partFolder, partName.c_str(), 0);
			errno = error;
			return false;
		};
		if (sync == PartSync::Always && !SyncClosedFile(partFolder, partName, O_NOFOLLOW))
			return fail();
		if (sync == PartSync::WhenReplacing)
		{
			// A new name has nothing to lose: it is taken at once, without a look and without a sync.
			if (::renameat2(partFolder, partName.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0)
				return true;
			if (errno != EEXIST && errno != EINVAL && errno != ENOSYS)
				return fail();
			struct stat old;
			const bool replacing = errno == EEXIST || ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
			if (replacing && !SyncClosedFile(partFolder, partName, O_NOFOLLOW))
				return fail();
		}
		if (::renameat(partFolder, partName.c_str(), folder, name.c_str()) != 0)
			return fail();
		return true;
	}
}
