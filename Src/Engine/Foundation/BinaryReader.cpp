#include "BinaryReader.hpp"
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <Engine/Core/Log.hpp>
#include <Platform/File/File.hpp>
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
			const int error = errno;
			if (failed && !readError)
			{
				readError = true;
				Log(LogLevel::Fail, u"ファイル \"", path, u"\" を読み込めませんでした (", Unicode::FromUTF8(std::strerror(error)), u")");
			}
			return n;
		}
	};

	BinaryReader::BinaryReader()
		: pImpl(std::make_shared<CBinaryReader>())
	{
	}

	BinaryReader::BinaryReader(const String& path)
		: BinaryReader()
	{
		open(path);
	}

	bool BinaryReader::open(const String& path)
	{
		CBinaryReader& r = *pImpl;
		r.close();

		const int file = platform::OpenFile(detail::NativePath(path), platform::FileAccess::Read);
		const int64 size = platform::FileSize(file);
		if (file == platform::InvalidFile || size < 0)
		{
			platform::CloseFile(file);
			LogMessage(LogLevel::Fail, 10, path);
			return false;
		}

		r.file = file;
		r.fileSize = size;
		r.path = path;
		r.opened = true;
		return true;
	}

	void BinaryReader::close()
	{
		pImpl->close();
	}

	MemoryReader BinaryReader::loadToMemory(int64 pos, int64 size)
	{
		CBinaryReader& r = *pImpl;
		if (!r.opened || !r.seek(pos))
			return MemoryReader();

		const int64 count = std::clamp<int64>(size, 0, std::max<int64>(r.fileSize - pos, 0));
		try
		{
			ByteArray data(static_cast<std::size_t>(count));
			const int64 got = r.readHere(data.data(), count);
			if (r.readError)
				return MemoryReader();
			// The file may have shrunk since it was opened: keep only what was read.
			data.resize(static_cast<std::size_t>(got));
			return MemoryReader(std::move(data));
		}
		catch (const std::bad_alloc&)
		{
			return MemoryReader();
		}
	}

	MemoryReader BinaryReader::loadToMemory()
	{
		return loadToMemory(0, pImpl->fileSize);
	}

	bool BinaryReader::isOpened() const
	{
		return pImpl->opened;
	}

	bool BinaryReader::hasReadError() const
	{
		return pImpl->readError;
	}

	int64 BinaryReader::size() const
	{
		return pImpl->fileSize;
	}

	int64 BinaryReader::getPos() const
	{
		return pImpl->opened ? pImpl->tell() : 0;
	}

	bool BinaryReader::setPos(int64 pos)
	{
		const CBinaryReader& r = *pImpl;
		if (!r.opened || pos < 0 || pos > r.fileSize)
			return false;
		return r.seek(pos);
	}

	int64 BinaryReader::skip(int64 offset)
	{
		const CBinaryReader& r = *pImpl;
		if (!r.opened)
			return 0;
		// A move before the start fails and leaves the position where it was.
		const int64 pos = platform::SeekFile(r.file, offset, platform::SeekFrom::Current);
		return pos < 0 ? r.tell() : pos;
	}

	int64 BinaryReader::read(void* buffer, int64 pos, int64 size)
	{
		CBinaryReader& r = *pImpl;
		if (!r.opened || !r.seek(pos))
			return 0;
		return r.readHere(buffer, size);
	}

	int64 BinaryReader::read(void* buffer, int64 size)
	{
		return pImpl->readHere(buffer, size);
	}

	int64 BinaryReader::lookahead(void* buffer, int64 pos, int64 size) const
	{
		CBinaryReader& r = *pImpl;
		if (!r.opened)
			return 0;
		const int64 back = r.tell();
		if (!r.seek(pos))
			return 0;
		const int64 n = r.readHere(buffer, size);
		r.seek(back);
		return n;
	}

	int64 BinaryReader::lookahead(void* buffer, int64 size) const
	{
		CBinaryReader& r = *pImpl;
		if (!r.opened)
			return 0;
		const int64 back = r.tell();
		const int64 n = r.readHere(buffer, size);
		r.seek(back);
		return n;
	}
}
