#include "BinaryWriter.hpp"
#include <Engine/Core/Log.hpp>
#include <Platform/File/File.hpp>
#include "FileSystem.hpp"
#include "NativePath.hpp"

namespace tvl
{
	class BinaryWriter::CBinaryWriter
	{
	public:
		int file = platform::InvalidFile;
		String path;
		bool opened = false;

		~CBinaryWriter() { close(); }

		void close()
		{
			platform::CloseFile(file);
			file = platform::InvalidFile;
			path.clear();
			opened = false;
		}
	};

	BinaryWriter::BinaryWriter()
		: pImpl(std::make_shared<CBinaryWriter>())
	{
	}

	BinaryWriter::BinaryWriter(const String& path, OpenMode mode)
		: BinaryWriter()
	{
		open(path, mode);
	}

	bool BinaryWriter::open(const String& path, OpenMode mode)
	{
		CBinaryWriter& w = *pImpl;
		w.close();

		if (!path.empty())
		{
			const String parent = FileSystem::ParentPath(path);
			if (!parent.empty() && !FileSystem::Exists(parent))
				FileSystem::CreateDirectories(parent);
		}

		const auto access = mode == OpenMode::Append ? platform::FileAccess::WriteAppend : platform::FileAccess::WriteTrunc;
		const int file = platform::OpenFile(detail::NativePath(path), access);
		if (file == platform::InvalidFile)
		{
			LogMessage(LogLevel::Fail, 14, path);
			return false;
		}
		w.file = file;
		w.path = path;
		w.opened = true;
		return true;
	}

	void BinaryWriter::close()
	{
		pImpl->close();
	}

	bool BinaryWriter::isOpened() const
	{
		return pImpl->opened;
	}

	int64 BinaryWriter::size() const
	{
		// The open file's own size: the same as asking by its path, without the path lookup.
		const int64 size = platform::FileSize(pImpl->file);
		return size < 0 ? 0 : size;
	}

	int64 BinaryWriter::getPos() const
	{
		const int64 pos = platform::SeekFile(pImpl->file, 0, platform::SeekFrom::Current);
		return pos < 0 ? 0 : pos;
	}

	bool BinaryWriter::setPos(int64 pos)
	{
		if (!pImpl->opened || pos < 0 || pos > size())
			return false;
		return platform::SeekFile(pImpl->file, pos, platform::SeekFrom::Begin) == pos;
	}

	uint32 BinaryWriter::write(const void* buffer, uint32 size)
	{
		if (!pImpl->opened)
			return 0;
		return static_cast<uint32>(platform::WriteFile(pImpl->file, buffer, size));
	}
}
