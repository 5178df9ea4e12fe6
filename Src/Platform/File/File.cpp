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

	void CloseFile(int file)
	{
		if (file >= 0)
			::close(file);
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

	std::int64_t ReadFile(int file, void* buffer, std::int64_t size)
	{
		return TransferAll(file, static_cast<unsigned char*>(buffer), size, ::read);
	}

	std::int64_t WriteFile(int file, const void* buffer, std::int64_t size)
	{
		return TransferAll(file, static_cast<const unsigned char*>(buffer), size, ::write);
	}

	int CreatePartFile(const std::string& target, std::string& partPath)
	{
		if (target.empty())
			return InvalidFile;
		for (int n = 1; n <= 1000; ++n)
		{
			partPath = target + ".part" + (n > 1 ? std::to_string(n) : std::string());
			int fd;
			do
				fd = ::open(partPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
			while (fd < 0 && errno == EINTR);
			if (fd >= 0)
				return fd;
			if (errno != EEXIST)
				break;
		}
		partPath.clear();
		return InvalidFile;
	}

	bool ReplaceWithPartFile(const std::string& partPath, const std::string& target)
	{
		if (::rename(partPath.c_str(), target.c_str()) == 0)
			return true;
		::unlink(partPath.c_str());
		return false;
	}
}
