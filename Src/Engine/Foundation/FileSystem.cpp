/*
 * Answers questions about paths and files, creates and removes them, and implements
 * FileReplacement, which saves through a part file. Path functions convert engine strings with
 * NativePath, work on std::filesystem or the platform layer, and return forward slashes with a
 * trailing slash on existing folders. FileReplacement makes the part file in its constructor,
 * takes data through writer(), and puts the file in place in commit(); a non-empty m_part means
 * that a part file is still pending. Its failure paths clear m_part, so the destructor's discard()
 * has nothing left to do.
 */
#include "FileSystem.hpp"
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>
#include <Engine/Core/Log.hpp>
#include <Platform/File/File.hpp>
#include <Platform/File/FileInfo.hpp>
#include <Platform/File/Path.hpp>
#include "FileReplacement.hpp"
#include <cerrno>
#include <cstring>
#include "NativePath.hpp"

namespace fs = std::filesystem;

namespace tvl::FileSystem
{
	namespace
	{
		String& InitialPathStorage()
		{
			// A function-local static is built on first use, so other static initialisers may ask
			// for the path before g_initialPathTaken has run.
			static String path = Unicode::FromUTF8(platform::CurrentDirectory());
			return path;
		}

		// Taken while static data is initialised, before start-up may change the current folder.
		[[maybe_unused]] const bool g_initialPathTaken = (InitialPathStorage(), true);

		String FromNative(const std::string& path)
		{
			return Unicode::FromUTF8(path);
		}

		bool IsSeparator(char16_t c)
		{
			return c == u'/' || c == u'\\';
		}
	}

	bool Exists(const String& path)
	{
		if (path.empty())
			return false;
		// With the error_code overload a failed query, such as one for an unreadable folder,
		// counts as not existing instead of throwing.
		std::error_code ec;
		return fs::exists(fs::path(detail::NativePath(path)), ec);
	}

	bool IsDirectory(const String& path)
	{
		const Optional<FileAttributes> a = GetAttributes(path);
		return a && (a->attributes & FileAttribute::Directory);
	}

	String Extension(const String& path)
	{
		const std::size_t dot = path.rfind(u'.');
		if (dot == String::npos)
			return String();
		return String(path.substr(dot + 1)).lowercased();
	}

	String BaseName(const String& path)
	{
		std::size_t start = 0;
		// i is one past the character tested, so the unsigned index can count down to the start
		// and an empty path skips the loop.
		for (std::size_t i = path.size(); i > 0; --i)
		{
			if (IsSeparator(path[i - 1]))
			{
				start = i;
				break;
			}
		}
		String name(path.substr(start));
		// The folder part is already cut off, so only dots in the name count: "a.b/pack.tar.gz"
		// gives "pack.tar" and ".cfg" gives an empty name.
		const std::size_t dot = name.rfind(u'.');
		if (dot != String::npos)
			name.resize(dot);
		return name;
	}

	String FullPath(const String& path)
	{
		if (path.empty())
			return String();
		std::error_code ec;
		// Lexical, as the original system's full-path call: links are not resolved and the target may be missing.
		fs::path full = fs::absolute(fs::path(detail::NativePath(path)), ec);
		if (ec)
			return String();
		return NormalizePath(FromNative(full.lexically_normal().string()));
	}

	String ParentPath(const String& path)
	{
		if (path.empty())
			return String();
		String full = FullPath(path);
		// FullPath ends an existing folder with a slash; dropping it makes "data/img/" and
		// "data/img" both yield the full path of "data/". For the root nothing remains, and the
		// result is empty.
		if (!full.empty() && IsSeparator(full.back()))
			full.pop_back();
		const std::size_t slash = full.find_last_of(u"/\\");
		if (slash == String::npos)
			return String();
		full.resize(slash + 1);
		return full;
	}

	String NormalizePath(const String& path)
	{
		String s = path.replaced(u'\\', u'/');
		// This looks at the disk: a folder that doesn't exist yet gets no trailing slash.
		if (!s.empty() && s.back() != u'/' && IsDirectory(s))
			s.push_back(u'/');
		return s;
	}

	String ModulePath()
	{
		return NormalizePath(FromNative(platform::ExecutablePath()));
	}

	String InitialPath()
	{
		return NormalizePath(InitialPathStorage());
	}

	int64 Size(const String& path)
	{
		if (path.empty())
			return 0;
		const std::string native = detail::NativePath(path);
		std::error_code ec;
		// Anything but a regular file goes on to DirectorySize, which returns 0 for what isn't a
		// folder, so a missing path has size 0.
		if (fs::is_regular_file(fs::path(native), ec))
		{
			const auto size = fs::file_size(fs::path(native), ec);
			return ec ? 0 : static_cast<int64>(size);
		}
		return DirectorySize(path);
	}

	int64 DirectorySize(const String& path)
	{
		// Walked by hand: the standard library's directory iterators end the process when an allocation fails.
		// Links are never followed, so a link loop cannot recurse.
		try
		{
			const std::string native = detail::NativePath(path);
			return platform::IsDirectory(native) ? static_cast<int64>(platform::TreeSize(native)) : 0;
		}
		catch (const std::bad_alloc&)
		{
			Log(LogLevel::Fail, u"FileSystem::Size() : フォルダ \"", path, u"\" の大きさを求められませんでした (", OutOfMemoryReason, u")");
			return 0;
		}
	}

	Optional<FileAttributes> GetAttributes(const String& path)
	{
		const auto info = platform::GetFileInfo(detail::NativePath(path));
		if (!info)
			return none;
		FileAttributes a;
		if (info->isDirectory)
			a.attributes |= FileAttribute::Directory;
		if (info->isReadOnly)
			a.attributes |= FileAttribute::ReadOnly;
		// Normal is set only when neither other attribute applies.
		if (a.attributes == 0)
			a.attributes = FileAttribute::Normal;
		a.creationTime = info->creationTime;
		a.lastAccessTime = info->lastAccessTime;
		a.lastWriteTime = info->lastWriteTime;
		// The size is split into two 32-bit halves: 5368709120 bytes become high 1 and low
		// 0x40000000.
		a.fileSizeHigh = uint32(info->size >> 32);
		a.fileSizeLow = uint32(info->size & 0xFFFFFFFFu);
		return a;
	}

	Optional<DateTime> WriteTime(const String& path)
	{
		const Optional<FileAttributes> a = GetAttributes(path);
		if (!a)
			return none;
		return DateTime::FromFileTime(a->lastWriteTime);
	}

	bool CreateDirectories(const String& path)
	{
		if (path.empty())
		{
			LogMessage(LogLevel::Fail, 4, path);
			return false;
		}
		const fs::path native(detail::NativePath(path));
		std::error_code ec;
		// The return value is ignored because it is also false when the folder already existed;
		// the error code alone decides.
		fs::create_directories(native, ec);
		if (ec)
		{
			LogMessage(LogLevel::Fail, 7, path);
			return false;
		}
		return true;
	}

	bool CreateParentDirectories(const String& path)
	{
		if (path.empty())
			return false;
		const String parent = ParentPath(path);
		if (parent.empty())
			return false;
		return IsDirectory(parent) || CreateDirectories(parent);
	}

	bool Remove(const String& path, bool allowUndo)
	{
		if (path.empty())
			return false;
		std::error_code ec;
		// Made absolute and normalised before the root test below, so that a path such as "/a/.."
		// is recognised as the root.
		fs::path native = fs::absolute(fs::path(detail::NativePath(path)), ec).lexically_normal();
		if (ec)
			return false;
		// A trailing slash leaves an empty file name; "/a/b/" is reduced to "/a/b" so that the
		// entry itself is addressed.
		if (!native.has_filename() && native != native.root_path())
			native = native.parent_path();
		// Never the root of the file system, as rm's preserve-root.
		if (native == native.root_path())
			return false;
		// symlink_status looks at the link itself, so a link whose target is gone can still be
		// removed.
		if (!fs::exists(fs::symlink_status(native, ec)))
			return false;
		if (allowUndo)
			return platform::MoveToTrash(native.string());
		const auto removed = fs::remove_all(native, ec);
		// remove_all reports the number of entries removed, and the largest value of its type on
		// error.
		return !ec && removed > 0 && removed != static_cast<std::uintmax_t>(-1);
	}

	String UniqueFilePath()
	{
		const std::string file = platform::CreateTempFile("tmp");
		return file.empty() ? String() : NormalizePath(FromNative(file));
	}
}

namespace tvl::detail
{
	FileReplacement::FileReplacement(const String& target) noexcept
	{
		// Declared outside the try block so that the cleanup after it can still close the
		// descriptor. Until Adopt succeeds, the descriptor belongs to this constructor.
		int file = platform::InvalidFile;
		try
		{
			m_target = target;
			m_nativeTarget = NativePath(target);
			const String parent = FileSystem::ParentPath(target);
			if (!parent.empty() && !FileSystem::Exists(parent))
				FileSystem::CreateDirectories(parent);
			// A target that is a folder is refused before any part file is made.
			file = platform::IsDirectory(m_nativeTarget) ? platform::InvalidFile : platform::CreatePartFile(m_nativeTarget, m_part);
			if (file == platform::InvalidFile)
			{
				m_part.clear();
				LogMessage(LogLevel::Fail, 14, target);
				return;
			}
			m_path = Unicode::FromUTF8(m_part);
			// A false result falls through to the same cleanup as a bad_alloc.
			if (BinaryWriterAccess::Adopt(m_writer, file, m_path))
				return;
		}
		catch (const std::bad_alloc&)
		{
		}
		// Out of memory: the part file made so far goes, and the target stays as it was.
		if (file != platform::InvalidFile)
		{
			platform::CloseFile(file);
			std::remove(m_part.c_str());
		}
		m_part.clear();
		m_path.clear();
		Log(LogLevel::Fail, u"ファイル \"", target, u"\" を保存できませんでした (", OutOfMemoryReason, u")");
	}

	FileReplacement::~FileReplacement()
	{
		discard();
	}

	void FileReplacement::discard()
	{
		// After a successful commit or an earlier discard there is no part file, so calling this
		// again, as the destructor does, changes nothing.
		if (m_part.empty())
			return;
		// A writer that stopped at a failed write (or close) is heard of here, whoever gave up on the file.
		const int writeError = BinaryWriterAccess::WriteError(m_writer);
		const int closeError = BinaryWriterAccess::Close(m_writer);
		std::remove(m_part.c_str());
		m_part.clear();
		// One line is logged at most, and the write error takes precedence over the close error.
		if (writeError)
			logFailure(u"書き込み", writeError);
		else if (closeError)
			logFailure(u"クローズ", closeError);
	}

	void FileReplacement::logFailure(const char16_t* step, int error) const noexcept
	{
		// Building the text can itself run out of memory. Swallowing that here lets fail() go on
		// to close the writer and remove the part file.
		try
		{
			Log(LogLevel::Fail, u"ファイル \"", m_target, u"\" を保存できませんでした (", step, u": ",
				Unicode::FromUTF8(std::strerror(error)), u")");
		}
		catch (const std::exception&)
		{
		}
	}

	void FileReplacement::fail(const char16_t* step, int error)
	{
		logFailure(step, error);
		BinaryWriterAccess::Close(m_writer);
		// m_part is already empty when the rename failed, and then there is nothing to remove.
		if (!m_part.empty())
			std::remove(m_part.c_str());
		m_part.clear();
	}

	bool FileReplacement::commit()
	{
		try
		{
			return commitPart();
		}
		catch (const std::bad_alloc&)
		{
			// Noted first because discard() clears m_part; without a pending part file no line is
			// logged.
			const bool wasOpen = !m_part.empty();
			discard();
			if (wasOpen)
				Log(LogLevel::Fail, u"ファイル \"", m_target, u"\" を保存できませんでした (", OutOfMemoryReason, u")");
			return false;
		}
	}

	bool FileReplacement::commitPart()
	{
		if (m_part.empty())
			return false;
		// Data that fell short must not replace the target; discard() logs the error and removes
		// the part file.
		if (BinaryWriterAccess::WriteError(m_writer))
		{
			discard();
			return false;
		}
		// Synced before it is closed, through the descriptor that wrote it (as git and SQLite do), so
		// the data is on the disk before the name leads to it.
		const int syncError = BinaryWriterAccess::Sync(m_writer);
		// -1 means that the writer was closed before the commit. That is no failure, and the
		// choice of sync mode below takes care of it.
		if (syncError > 0)
		{
			fail(u"同期", syncError);
			return false;
		}
		if (const int error = BinaryWriterAccess::Close(m_writer))
		{
			fail(u"クローズ", error);
			return false;
		}
		// A writer closed before the commit was not synced above: the platform syncs it by name.
		const auto sync = syncError == 0 ? platform::PartSync::Synced : platform::PartSync::Always;
		if (!platform::ReplaceWithPartFile(m_part, m_nativeTarget, sync))
		{
			// errno is copied at once, before clearing, logging or closing can overwrite it.
			const int error = errno;
			m_part.clear(); // removed by the platform
			fail(u"置き換え", error);
			return false;
		}
		// The part file now has the target's name; clearing m_part keeps the destructor from
		// acting on the old one.
		m_part.clear();
		return true;
	}
}
