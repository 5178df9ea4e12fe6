/*
 * Writes entries below one output folder, with lookups made relative to open folder descriptors
 * instead of full paths. OutputFolder walks to an entry's parent one name at a time without
 * following links and keeps recent folders open in a small cache that the other operations share.
 * Files and links are first built under a temporary part name beside their target and then renamed
 * over it. PartFileWriter expects begin(), write(), end() and then commit(), release() or
 * abandon(). Folder modes and times wait in m_fixups until finish(), which belongs after the last
 * entry; RemoveLinksLeadingOut checks links again against what then stands on disk.
 */
#include "OutputFolder.hpp"
#include "Archive.hpp"
#include "../File/File.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tvl::platform::archiver
{
	namespace
	{
		// How many links one path may pass through, as the kernel allows.
		constexpr int MaxLinkHops = 40;
		// Folders kept open: enough for entries that alternate between a few folders.
		constexpr std::size_t CachedFolders = 16;

		// The empty path stands for the output folder itself, which the *at calls know as ".".
		const char* AtPath(const std::string& path)
		{
			return path.empty() ? "." : path.c_str();
		}

		// The name is cut to leave room for the suffix within 255 bytes: a name of 255 bytes keeps
		// 250 before ".part" and 249 before ".part2".
		std::string LinkPartName(const std::string& name, int n)
		{
			const std::string suffix = ".part" + (n > 1 ? std::to_string(n) : std::string());
			constexpr std::size_t MaxName = 255;
			return name.substr(0, std::min(name.size(), MaxName - suffix.size())) + suffix;
		}

		// The system calls set both times together, so when an entry gives only one, the other
		// becomes the current time.
		timespec TimeOrNow(const std::optional<timespec>& t)
		{
			return t ? *t : timespec{ 0, UTIME_NOW };
		}

		bool SetTimes(int folder, const std::string& name, const EntryTimes& times)
		{
			if (!times.modified && !times.accessed)
				return true;
			const timespec ts[2] = { TimeOrNow(times.accessed), TimeOrNow(times.modified) };
			return ::utimensat(folder, name.c_str(), ts, AT_SYMLINK_NOFOLLOW) == 0;
		}

		// Keeps errno across the clean-up calls of a failure.
		template <class Fn>
		bool FailWith(Fn cleanUp)
		{
			const int error = errno;
			cleanUp();
			errno = error;
			return false;
		}

		bool CopyInto(int from, int to)
		{
			std::vector<char> buffer(64 * 1024);
			for (;;)
			{
				const ssize_t n = ::read(from, buffer.data(), buffer.size());
				if (n < 0 && errno == EINTR)
					continue;
				if (n <= 0)
					return n == 0;
				if (WriteFile(to, buffer.data(), n) != n)
				{
					// A short write that set no error is reported as a full disk, so that the
					// caller has a reason to show.
					if (errno == 0)
						errno = ENOSPC;
					return false;
				}
			}
		}
	}

	OutputFolder::~OutputFolder()
	{
		forget();
		if (m_root >= 0)
			::close(m_root);
	}

	bool OutputFolder::open(const std::string& path)
	{
		std::error_code ec;
		std::filesystem::create_directories(path, ec);
		do
			m_root = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		while (m_root < 0 && errno == EINTR);
		// A failure to create the folder explains more than the failed open that follows from it.
		// If the folder opens, the creation error does not matter.
		if (m_root < 0 && ec)
			errno = ec.value();
		return m_root >= 0;
	}

	void OutputFolder::forget()
	{
		for (const Cached& c : m_cache)
			::close(c.fd);
		m_cache.clear();
	}

	// Returns the descriptor of the folder named by the first "count" parts, or -1 with errno set.
	// The descriptor belongs to the cache, or is the root: callers must not close it, and a later
	// walk may.
	int OutputFolder::walk(const std::vector<std::string>& parts, std::size_t count, bool make)
	{
		if (count == 0)
			return m_root;
		const std::string wanted = JoinComponents(parts, count);
		int from = m_root;
		std::size_t done = 0;
		for (std::size_t i = 0; i < m_cache.size(); ++i)
		{
			const Cached& c = m_cache[i];
			if (c.path == wanted)
			{
				// Moves the folder to the back, so that the front is the one to close first.
				std::rotate(m_cache.begin() + std::ptrdiff_t(i), m_cache.begin() + std::ptrdiff_t(i) + 1, m_cache.end());
				return m_cache.back().fd;
			}
			const std::size_t depth = std::size_t(std::count(c.path.begin(), c.path.end(), '/')) + 1;
			// Starts from the deepest cached ancestor: for "a/b/c" with "a" and "a/b" cached, only
			// "c" is opened. The test for "/" keeps "a/b" from passing as an ancestor of "a/bc".
			if (depth > done && wanted.size() > c.path.size() && wanted.compare(0, c.path.size(), c.path) == 0 && wanted[c.path.size()] == '/')
			{
				from = c.fd;
				done = depth;
			}
		}
		int current = from;
		const auto closeOwn = [&] {
			// The starting descriptor is the cache's or the root; only those opened on the way
			// down are closed here.
			if (current != from)
				::close(current);
		};
		for (std::size_t i = done; i < count; ++i)
		{
			const char* name = parts[i].c_str();
			int next;
			do
				next = ::openat(current, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
			while (next < 0 && errno == EINTR);
			if (next < 0 && errno == ENOENT && make)
			{
				// If the name has appeared since the failed open, that is no error yet: the second
				// open decides whether it is a folder.
				if (::mkdirat(current, name, 0777) != 0 && errno != EEXIST)
				{
					FailWith(closeOwn);
					return -1;
				}
				do
					next = ::openat(current, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				while (next < 0 && errno == EINTR);
			}
			if (next < 0)
			{
				// What stands in the way, told apart: a link is never entered, a file cannot hold entries.
				struct stat st;
				if ((errno == ENOTDIR || errno == ELOOP) && ::fstatat(current, name, &st, AT_SYMLINK_NOFOLLOW) == 0)
					errno = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
				FailWith(closeOwn);
				return -1;
			}
			closeOwn();
			current = next;
		}
		m_cache.push_back({ wanted, current });
		if (m_cache.size() > CachedFolders)
		{
			::close(m_cache.front().fd);
			m_cache.erase(m_cache.begin());
		}
		return current;
	}

	// Creates the missing folders above the entry. An empty path has no parent and gives EINVAL.
	int OutputFolder::parentOf(const std::vector<std::string>& parts)
	{
		if (parts.empty())
		{
			errno = EINVAL;
			return -1;
		}
		return walk(parts, parts.size() - 1, true);
	}

	bool OutputFolder::makeFolder(const std::vector<std::string>& parts, unsigned mode, const EntryTimes& times)
	{
		const int parent = parentOf(parts);
		if (parent < 0)
			return false;
		const char* name = parts.back().c_str();
		// Its owner can always enter and fill it while the archive is read; its own mode comes at the end.
		const mode_t whileFilled = mode_t((mode & 0777) | 0700);
		bool made = ::mkdirat(parent, name, whileFilled) == 0;
		struct stat st;
		if (!made)
		{
			if (errno != EEXIST || ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
				return false;
			if (!S_ISDIR(st.st_mode))
			{
				// The entry takes the place of a file or link of its name, which is never followed.
				if (::unlinkat(parent, name, 0) != 0 || ::mkdirat(parent, name, whileFilled) != 0)
					return false;
				made = true;
			}
		}
		if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
			return false;
		// The device and inode let finish() recognise this very folder. Times have to wait too,
		// because writing entries into the folder changes its modification time.
		Fixup fix{ parts, st.st_dev, st.st_ino, std::nullopt, times };
		// Only a folder made here gets a mode later, and only if its owner lacks a right: 0555 is
		// noted, 0755 is already in place. A folder that stood before keeps its mode.
		if (made && (mode & 0700) != 0700)
			fix.mode = mode & 0777;
		if (fix.mode || times.modified || times.accessed)
			m_fixups.push_back(std::move(fix));
		return true;
	}

	bool OutputFolder::placeLink(const std::vector<std::string>& parts, const std::string& text, const EntryTimes& times)
	{
		const int parent = parentOf(parts);
		if (parent < 0)
			return false;
		std::string part;
		for (int n = 1;; ++n)
		{
			// The link is made under a free part name and renamed, so whatever file or link has
			// the final name stays until the new link replaces it.
			part = LinkPartName(parts.back(), n);
			if (::symlinkat(text.c_str(), parent, part.c_str()) == 0)
				break;
			if (errno != EEXIST || n == 1000)
				return false;
		}
		SetTimes(parent, part, times);
		if (::renameat(parent, part.c_str(), parent, parts.back().c_str()) != 0)
			return FailWith([&] { ::unlinkat(parent, part.c_str(), 0); });
		return true;
	}

	bool OutputFolder::stat(const std::string& path, struct ::stat& st) const
	{
		return ::fstatat(m_root, AtPath(path), &st, AT_SYMLINK_NOFOLLOW) == 0;
	}

	bool OutputFolder::readLink(const std::string& path, std::string& text) const
	{
		std::vector<char> buffer(4096);
		const ssize_t n = ::readlinkat(m_root, AtPath(path), buffer.data(), buffer.size());
		// A filled buffer may mean that the text was cut, so it counts as a failure.
		if (n <= 0 || std::size_t(n) >= buffer.size())
			return false;
		text.assign(buffer.data(), std::size_t(n));
		return true;
	}

	bool OutputFolder::remove(const std::string& path)
	{
		return !path.empty() && ::unlinkat(m_root, path.c_str(), 0) == 0;
	}

	// Follows links by hand, as if the output folder were the top. With "a/link" pointing to
	// "../b", "a/link/x" becomes "a", then "..", "b", "x", and ends as "b/x". Gives nothing when
	// the path climbs above the folder, meets an absolute or unreadable link, or passes too many
	// links.
	std::optional<std::vector<std::string>> OutputFolder::resolve(const std::vector<std::string>& path) const
	{
		// Every name in "done" is a folder or does not exist, so a lookup of it from the root follows no link.
		std::vector<std::string> done;
		// Reversed, so that the next name is at the back and a link's target can be pushed in
		// front of the rest.
		std::vector<std::string> todo(path.rbegin(), path.rend());
		int hops = 0;
		while (!todo.empty())
		{
			const std::string& part = todo.back();
			if (part == "." || part == "..")
			{
				const bool up = part == "..";
				todo.pop_back();
				if (up && done.empty())
					return std::nullopt;
				if (up)
					done.pop_back();
				continue;
			}
			done.push_back(part);
			todo.pop_back();
			struct stat st{};
			const std::string here = JoinComponents(done, done.size());
			if (!stat(here, st) || !S_ISLNK(st.st_mode))
				continue;
			std::string target;
			if (++hops > MaxLinkHops || !readLink(here, target) || target[0] == '/')
				return std::nullopt;
			done.pop_back();
			const std::vector<std::string> parts = Components(target);
			todo.insert(todo.end(), parts.rbegin(), parts.rend());
		}
		return done;
	}

	bool OutputFolder::linkStaysInside(const std::string& entry, const std::string& text) const
	{
		if (text.empty() || text[0] == '/')
			return false;
		std::vector<std::string> path = Components(entry);
		// A link's text counts from the folder that holds it: "../x" in "a/link" stays inside,
		// "../../x" does not.
		if (!path.empty())
			path.pop_back();
		for (std::string& part : Components(text))
			path.push_back(std::move(part));
		return resolve(path).has_value();
	}

	void OutputFolder::finish()
	{
		// Descending order puts "a/b" before "a": once "a" has its own mode back, its owner might
		// no longer be able to enter it.
		std::sort(m_fixups.begin(), m_fixups.end(), [](const Fixup& a, const Fixup& b) { return a.parts > b.parts; });
		for (const Fixup& fix : m_fixups)
		{
			const int parent = walk(fix.parts, fix.parts.size() - 1, false);
			struct stat st;
			const char* name = fix.parts.back().c_str();
			// Only the folder made then: a later entry may have put something else in its place.
			if (parent < 0 || ::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)
				|| st.st_dev != fix.device || st.st_ino != fix.inode)
				continue;
			// Only the owner's bits come from the archive; the others stay as mkdirat left them
			// under the umask. A 0555 folder made as 0755 becomes 0055 | 0500, which is 0555.
			if (fix.mode)
				::fchmodat(parent, name, (st.st_mode & 07077) | (*fix.mode & 0700), 0);
			SetTimes(parent, fix.parts.back(), fix.times);
		}
		m_fixups.clear();
	}

	bool PartFileWriter::begin(OutputFolder& folder, const std::vector<std::string>& parts, unsigned mode)
	{
		abandon();
		// Borrowed from the folder's cache, not owned: commit or abandon the file before other
		// walks can push this folder out.
		m_folder = folder.parentOf(parts);
		if (m_folder < 0)
			return false;
		m_name = parts.back();
		m_end = 0;
		m_fd = CreatePartFileAt(m_folder, m_name, mode & 0777, m_part);
		return m_fd >= 0;
	}

	bool PartFileWriter::write(const void* data, std::size_t size, std::int64_t offset)
	{
		const char* bytes = static_cast<const char*>(data);
		std::size_t done = 0;
		while (done < size)
		{
			const ssize_t n = ::pwrite(m_fd, bytes + done, size - done, off_t(offset) + off_t(done));
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
			{
				if (n == 0)
					errno = ENOSPC;
				return false;
			}
			done += std::size_t(n);
		}
		// Blocks may leave gaps, which read as zeros. After 4096 bytes at 0 and 100 at 8192, m_end
		// is 8292.
		m_end = std::max(m_end, offset + std::int64_t(size));
		return true;
	}

	bool PartFileWriter::end(std::int64_t size, const EntryTimes& times)
	{
		bool ok = true;
		// Extends a file that ends in a hole, for which no block arrived. A size below m_end cuts
		// nothing.
		if (size > m_end && ::ftruncate(m_fd, off_t(size)) != 0)
			ok = false;
		// Times an archive gives that the file system cannot hold leave the file as it is.
		if (ok && (times.modified || times.accessed))
		{
			const timespec ts[2] = { TimeOrNow(times.accessed), TimeOrNow(times.modified) };
			::futimens(m_fd, ts);
		}
		const int error = errno;
		const bool closed = CloseFile(m_fd);
		m_fd = -1;
		if (!ok)
			errno = error;
		return ok && closed;
	}

	bool PartFileWriter::commit()
	{
		const bool done = ReplaceWithPartFileAt(m_folder, m_part, m_folder, m_name, PartSync::WhenReplacing);
		// Given up whether or not the replacing worked, so a later abandon() has nothing to
		// unlink.
		m_part.clear();
		return done;
	}

	void PartFileWriter::abandon()
	{
		const int error = errno;
		if (m_fd >= 0)
			::close(m_fd);
		m_fd = -1;
		if (!m_part.empty())
			::unlinkat(m_folder, m_part.c_str(), 0);
		m_part.clear();
		errno = error;
	}

	// Hands the part file over to the caller, who ends it with CommitPartFile or DiscardPartFile.
	// Those look the parent up again, since the descriptor held here may be closed by then.
	std::string PartFileWriter::release()
	{
		std::string part = std::move(m_part);
		m_part.clear();
		return part;
	}

	bool CommitPartFile(OutputFolder& folder, const std::vector<std::string>& parts, const std::string& part)
	{
		const int parent = folder.parentOf(parts);
		if (parent < 0)
			return false;
		return ReplaceWithPartFileAt(parent, part, parent, parts.back(), PartSync::WhenReplacing);
	}

	void DiscardPartFile(OutputFolder& folder, const std::vector<std::string>& parts, const std::string& part)
	{
		const int parent = folder.parentOf(parts);
		if (parent >= 0)
			::unlinkat(parent, part.c_str(), 0);
	}

	// On success "part" names the file to commit as "to", or is empty when there is nothing left
	// to do.
	bool LinkPartFile(OutputFolder& folder, const std::vector<std::string>& from, const std::vector<std::string>& to, std::string& part)
	{
		part.clear();
		const int fromParent = folder.parentOf(from);
		if (fromParent < 0)
			return false;
		// Its own descriptor: the next walk may close the cached one.
		const int source = ::fcntl(fromParent, F_DUPFD_CLOEXEC, 0);
		if (source < 0)
			return false;
		const auto closeSource = [&] { ::close(source); };
		const int target = folder.parentOf(to);
		struct stat src, existing;
		if (target < 0 || ::fstatat(source, from.back().c_str(), &src, AT_SYMLINK_NOFOLLOW) != 0)
			return FailWith(closeSource);
		// Both names are already the same file. Renaming one hard link over another of the same
		// file does nothing and would leave the part name behind.
		if (::fstatat(target, to.back().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && existing.st_dev == src.st_dev
			&& existing.st_ino == src.st_ino)
		{
			closeSource();
			return true;
		}
		for (int n = 1; n <= 1000; ++n)
		{
			part = LinkPartName(to.back(), n);
			if (::linkat(source, from.back().c_str(), target, part.c_str(), 0) == 0)
			{
				closeSource();
				return true;
			}
			if (errno != EEXIST)
				break;
		}
		// No hard links here: a copy of the same bytes.
		part.clear();
		int in;
		do
			in = ::openat(source, from.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
		while (in < 0 && errno == EINTR);
		closeSource();
		if (in < 0)
			return false;
		const int out = CreatePartFileAt(target, to.back(), src.st_mode & 0777, part);
		if (out < 0)
			return FailWith([&] { ::close(in); });
		const bool copied = CopyInto(in, out);
		const int error = errno;
		::close(in);
		const bool closed = CloseFile(out);
		if (!copied || !closed)
		{
			// The copy's error counts before that of closing, which may have overwritten errno.
			errno = copied ? errno : error;
			return FailWith([&] {
				::unlinkat(target, part.c_str(), 0);
				part.clear();
			});
		}
		return true;
	}

	std::string PlaceProblem(const std::string& name, int error)
	{
		if (error == ELOOP)
			return "skipped an entry whose folder is a link: " + name;
		return "cannot write: " + name + " (" + std::strerror(error) + ")";
	}

	bool RemoveLinksLeadingOut(OutputFolder& folder, std::vector<std::string>& links, std::vector<std::string>& problems)
	{
		bool none = true;
		// Removing a link changes where paths through it lead, so the passes repeat until one
		// removes nothing.
		for (bool removed = true; removed;)
		{
			removed = false;
			for (std::string& link : links)
			{
				struct stat st{};
				std::string target;
				if (link.empty() || !folder.stat(link, st) || !S_ISLNK(st.st_mode) || !folder.readLink(link, target))
					continue;
				if (folder.linkStaysInside(link, target))
					continue;
				folder.remove(link);
				problems.push_back("removed a link that came to point outside the output folder: " + link);
				// An emptied name is skipped from then on, so each link is reported once and the
				// loop comes to an end.
				link.clear();
				removed = true;
				none = false;
			}
		}
		return none;
	}
}
