#include "BinaryWriter.hpp"
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <Engine/Core/Log.hpp>
#include <Platform/File/File.hpp>
#include "FileSystem.hpp"
#include <new>
#include "Allocation.hpp"
#include "NativePath.hpp"

namespace tvl
{
	class BinaryWriter::CBinaryWriter
	{
	public:
		int file = platform::InvalidFile;
		String path;
		bool opened = false;
		// A part-file writer reports for it, under the target's name.
		bool quiet = false;
		int writeError = 0;
		// A part-file writer's close that failed before its owner's commit: kept for the commit to see.
		int closeError = 0;

		~CBinaryWriter() { close(); }

		void noteShortWrite(int error)
		{
			if (writeError)
				return;
			writeError = error ? error : EIO;
			if (!quiet)
				Log(LogLevel::Fail, u"BinaryWriter: ファイル \"", path, u"\" に書き込めませんでした (",
					Unicode::FromUTF8(std::strerror(writeError)), u")");
		}

		// The errno of a failed close, or 0.
		int closeFile()
		{
			int error = 0;
			if (opened && !platform::CloseFile(file))
			{
				error = errno ? errno : EIO;
				if (!quiet)
					Log(LogLevel::Fail, u"BinaryWriter: ファイル \"", path, u"\" を閉じるときに書き込みが失われました (",
						Unicode::FromUTF8(std::strerror(error)), u")");
			}
			file = platform::InvalidFile;
			opened = false;
			return error;
		}

		bool close()
		{
			const bool wasOpen = opened;
			const int error = closeFile();
			const bool ok = !wasOpen || (writeError == 0 && error == 0);
			if (quiet)
			{
				// Closed by whoever wrote the part file: its failures still have to fail the commit.
				if (!closeError)
					closeError = error;
				return ok;
			}
			reset();
			return ok;
		}

		void reset()
		{
			path.clear();
			quiet = false;
			writeError = 0;
			closeError = 0;
		}
	};

	// Without memory for its state a writer is closed; open() tries again.
	BinaryWriter::BinaryWriter()
		: pImpl(detail::TryMakeShared<CBinaryWriter>())
	{
	}

	BinaryWriter::BinaryWriter(const String& path, OpenMode mode)
		: BinaryWriter()
	{
		open(path, mode);
	}

	bool BinaryWriter::open(const String& path, OpenMode mode)
	{
		if (pImpl)
		{
			pImpl->close();
			pImpl->reset();
		}
		else if (!(pImpl = detail::TryMakeShared<CBinaryWriter>()))
		{
			LogMessage(LogLevel::Fail, 14, path);
			return false;
		}
		CBinaryWriter& w = *pImpl;

		// Making the folders and resolving the path allocate: without the memory the file is not opened.
		int file = platform::InvalidFile;
		try
		{
			if (!path.empty())
			{
				const String parent = FileSystem::ParentPath(path);
				if (!parent.empty() && !FileSystem::Exists(parent))
					FileSystem::CreateDirectories(parent);
			}

			// Everything that allocates comes before the open, which may truncate the file.
			const auto access = mode == OpenMode::Append ? platform::FileAccess::WriteAppend : platform::FileAccess::WriteTrunc;
			const std::string native = detail::NativePath(path);
			w.path = path;
			file = platform::OpenFile(native, access);
			if (file != platform::InvalidFile)
			{
				w.file = file;
				w.opened = true;
				return true;
			}
			w.reset();
		}
		catch (const std::bad_alloc&)
		{
			w.reset();
			Log(LogLevel::Fail, u"BinaryWriter: ファイル \"", path, u"\" を開けませんでした (", OutOfMemoryReason, u")");
		}
		LogMessage(LogLevel::Fail, 14, path);
		return false;
	}

	bool BinaryWriter::close()
	{
		return pImpl ? pImpl->close() : true;
	}

	bool BinaryWriter::isOpened() const
	{
		return pImpl && pImpl->opened;
	}

	int64 BinaryWriter::size() const
	{
		if (!isOpened())
			return 0;
		// The open file's own size: the same as asking by its path, without the path lookup.
		const int64 size = platform::FileSize(pImpl->file);
		return size < 0 ? 0 : size;
	}

	int64 BinaryWriter::getPos() const
	{
		if (!isOpened())
			return 0;
		const int64 pos = platform::SeekFile(pImpl->file, 0, platform::SeekFrom::Current);
		return pos < 0 ? 0 : pos;
	}

	bool BinaryWriter::setPos(int64 pos)
	{
		if (!isOpened() || pos < 0 || pos > size())
			return false;
		return platform::SeekFile(pImpl->file, pos, platform::SeekFrom::Begin) == pos;
	}

	uint32 BinaryWriter::write(const void* buffer, uint32 size)
	{
		if (!isOpened())
			return 0;
		errno = 0;
		const std::int64_t written = platform::WriteFile(pImpl->file, buffer, size);
		if (written < std::int64_t(size))
			pImpl->noteShortWrite(errno);
		return static_cast<uint32>(written < 0 ? 0 : written);
	}
}

namespace tvl::detail
{
	bool BinaryWriterAccess::Adopt(BinaryWriter& writer, int file, const String& path)
	{
		if (!writer.pImpl && !(writer.pImpl = TryMakeShared<BinaryWriter::CBinaryWriter>()))
			return false;
		auto& w = *writer.pImpl;
		w.close();
		w.reset();
		try
		{
			w.path = path;
		}
		catch (const std::bad_alloc&)
		{
			return false;
		}
		w.file = file;
		w.opened = true;
		w.quiet = true;
		return true;
	}

	int BinaryWriterAccess::WriteError(const BinaryWriter& writer)
	{
		return writer.pImpl ? writer.pImpl->writeError : 0;
	}

	int BinaryWriterAccess::Sync(BinaryWriter& writer)
	{
		if (!writer.isOpened())
			return -1;
		auto& w = *writer.pImpl;
		return platform::SyncFile(w.file) ? 0 : (errno ? errno : EIO);
	}

	int BinaryWriterAccess::Close(BinaryWriter& writer)
	{
		if (!writer.pImpl)
			return 0;
		auto& w = *writer.pImpl;
		const int now = w.closeFile();
		const int error = w.closeError ? w.closeError : now;
		w.reset();
		return error;
	}
}
