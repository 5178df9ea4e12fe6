/*
 * Implements a file reader on the platform's file calls. The handle, size, path and error flag sit
 * in one shared state object, so copies of a reader move the same position and see the same
 * errors, and closing or reopening one affects them all. Reads go through readHere(), which logs
 * the first failure. The size is taken once, at opening, and is not refreshed when the file
 * changes.
 */
#include "BinaryReader.hpp"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <Engine/Core/Log.hpp>
#include <Platform/File/File.hpp>
#include "Allocation.hpp"
#include "NativePath.hpp"

namespace tvl
{
	class BinaryReader::CBinaryReader
	{
	public:
		int file = platform::InvalidFile;
		int64 fileSize = 0;
		String path;
		bool opened = false;
		bool readError = false;

		~CBinaryReader() { close(); }

		// Also returns the state to that of a new object, so that open() can use it again.
		void close()
		{
			platform::CloseFile(file);
			file = platform::InvalidFile;
			fileSize = 0;
			path.clear();
			opened = false;
			readError = false;
		}

		int64 tell() const
		{
			// Seeking by 0 from the current position only asks where it is.
			const int64 pos = platform::SeekFile(file, 0, platform::SeekFrom::Current);
			return pos < 0 ? 0 : pos;
		}

		bool seek(int64 pos) const
		{
			return pos >= 0 && platform::SeekFile(file, pos, platform::SeekFrom::Begin) == pos;
		}

		// The count the system gave; an error it reports (not the end of the file) is kept, and logged once.
		int64 readHere(void* buffer, int64 size)
		{
			if (!opened)
				return 0;
			bool failed = false;
			const int64 n = platform::ReadFile(file, buffer, size, failed);
			// Copied at once, since building the log line may change errno.
			const int error = errno;
			if (failed && !readError)
			{
				readError = true;
				Log(LogLevel::Fail, u"ファイル \"", path, u"\" を読み込めませんでした (", Unicode::FromUTF8(std::strerror(error)), u")");
			}
			return n;
		}
	};

	// Without memory for its state a reader is closed; open() tries again.
	BinaryReader::BinaryReader()
		: pImpl(detail::TryMakeShared<CBinaryReader>())
	{
	}

	BinaryReader::BinaryReader(const String& path)
		: BinaryReader()
	{
		open(path);
	}

	bool BinaryReader::open(const String& path)
	{
		if (pImpl)
			pImpl->close();
		else if (!(pImpl = detail::TryMakeShared<CBinaryReader>()))
		{
			LogMessage(LogLevel::Fail, 10, path);
			errno = ENOMEM;
			return false;
		}
		CBinaryReader& r = *pImpl;

		// Resolving the path and keeping it allocate: without the memory the file is not opened, and errno
		// tells the caller why.
		bool outOfMemory = false;
		int file = platform::InvalidFile;
		try
		{
			file = platform::OpenFile(detail::NativePath(path), platform::FileAccess::Read);
			const int64 size = platform::FileSize(file);
			if (file != platform::InvalidFile && size >= 0)
			{
				// Copying the path can throw, so it comes before the state takes the handle: on
				// failure only the local handle is left to close, below.
				r.path = path;
				r.file = file;
				r.fileSize = size;
				r.opened = true;
				return true;
			}
		}
		catch (const std::bad_alloc&)
		{
			outOfMemory = true;
			Log(LogLevel::Fail, u"ファイル \"", path, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
		}
		platform::CloseFile(file);
		LogMessage(LogLevel::Fail, 10, path);
		// Set after the close and the log call, either of which may change errno.
		if (outOfMemory)
			errno = ENOMEM;
		return false;
	}

	void BinaryReader::close()
	{
		if (pImpl)
			pImpl->close();
	}

	MemoryReader BinaryReader::loadToMemory(int64 pos, int64 size)
	{
		if (!pImpl)
			return MemoryReader();
		CBinaryReader& r = *pImpl;
		if (!r.opened || !r.seek(pos))
			return MemoryReader();

		// With 100 bytes in the file, pos 90 and size 20 give 10; pos 120 or a negative size gives
		// 0.
		const int64 count = std::clamp<int64>(size, 0, std::max<int64>(r.fileSize - pos, 0));
		try
		{
			ByteArray data(static_cast<std::size_t>(count));
			const int64 got = r.readHere(data.data(), count);
			// Bytes that arrived before the error are dropped.
			if (r.readError)
				return MemoryReader();
			// The file may have shrunk since it was opened: keep only what was read.
			data.resize(static_cast<std::size_t>(got));
			return MemoryReader(std::move(data));
		}
		catch (const std::bad_alloc&)
		{
			Log(LogLevel::Fail, u"ファイル \"", r.path, u"\" の ", count, u" バイトを読み込めませんでした (", OutOfMemoryReason, u")");
			return MemoryReader();
		}
	}

	// Starts at 0 whatever the current position is, and leaves the position after the bytes read.
	MemoryReader BinaryReader::loadToMemory()
	{
		return loadToMemory(0, size());
	}

	bool BinaryReader::isOpened() const
	{
		return pImpl && pImpl->opened;
	}

	bool BinaryReader::hasReadError() const
	{
		return pImpl && pImpl->readError;
	}

	int64 BinaryReader::size() const
	{
		return pImpl ? pImpl->fileSize : 0;
	}

	int64 BinaryReader::getPos() const
	{
		return isOpened() ? pImpl->tell() : 0;
	}

	bool BinaryReader::setPos(int64 pos)
	{
		if (!isOpened())
			return false;
		const CBinaryReader& r = *pImpl;
		// The end itself is allowed: in a 100-byte file 100 passes and 101 fails.
		if (pos < 0 || pos > r.fileSize)
			return false;
		return r.seek(pos);
	}

	int64 BinaryReader::skip(int64 offset)
	{
		if (!isOpened())
			return 0;
		const CBinaryReader& r = *pImpl;
		// A move before the start fails and leaves the position where it was.
		const int64 pos = platform::SeekFile(r.file, offset, platform::SeekFrom::Current);
		return pos < 0 ? r.tell() : pos;
	}

	// Leaves the position after the bytes read, unlike lookahead().
	int64 BinaryReader::read(void* buffer, int64 pos, int64 size)
	{
		if (!isOpened())
			return 0;
		CBinaryReader& r = *pImpl;
		if (!r.seek(pos))
			return 0;
		return r.readHere(buffer, size);
	}

	int64 BinaryReader::read(void* buffer, int64 size)
	{
		return isOpened() ? pImpl->readHere(buffer, size) : 0;
	}

	// Moves the shared position and then puts it back. It can be const because a const shared_ptr
	// still gives access to a non-const state, where a read error is recorded as for read().
	int64 BinaryReader::lookahead(void* buffer, int64 pos, int64 size) const
	{
		if (!isOpened())
			return 0;
		CBinaryReader& r = *pImpl;
		const int64 back = r.tell();
		if (!r.seek(pos))
			return 0;
		const int64 n = r.readHere(buffer, size);
		r.seek(back);
		return n;
	}

	int64 BinaryReader::lookahead(void* buffer, int64 size) const
	{
		if (!isOpened())
			return 0;
		CBinaryReader& r = *pImpl;
		// Taken before the read, which moves the position by as many bytes as it gets.
		const int64 back = r.tell();
		const int64 n = r.readHere(buffer, size);
		r.seek(back);
		return n;
	}
}
