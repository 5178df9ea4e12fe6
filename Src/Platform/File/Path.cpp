/*
 * Finds, lists and measures files through POSIX calls and reports where the process runs. The
 * largest piece turns a path written for a case-insensitive file system into the spelling on disk:
 * the exact path is tried first, and otherwise it is rebuilt one component at a time, with a
 * folder scan where a name is missing. Nothing is cached between calls, so an answer holds only
 * for the moment it was made.
 */
#include "Path.hpp"
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace tvl::platform
{
	namespace
	{
		// lstat looks at the link itself, so a link whose target is gone still counts as present.
		bool Exists(const std::string& path)
		{
			struct stat st;
			return ::lstat(path.c_str(), &st) == 0;
		}

		// ASCII case folding only, as the original file system did for the names we ship.
		std::string FindEntry(const std::string& folder, const std::string& name)
		{
			// Room for any name first, so that nothing allocates while the folder is open.
			std::string found;
			found.reserve(NAME_MAX);
			DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
			if (!dir)
				return {};
			while (const dirent* entry = ::readdir(dir))
			{
				if (::strcasecmp(entry->d_name, name.c_str()) == 0)
				{
					found = entry->d_name;
					break;
				}
			}
			::closedir(dir);
			return found;
		}
	}

	bool ListFolder(const std::string& folder, std::vector<std::string>& names)
	{
		names.clear();
		// The guard closes the folder on every way out, also when emplace_back throws.
		const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), &::closedir);
		if (!dir)
			return false;
		while (const dirent* entry = ::readdir(dir.get()))
		{
			if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
				names.emplace_back(entry->d_name);
		}
		return true;
	}

	unsigned long long TreeSize(const std::string& folder)
	{
		unsigned long long total = 0;
		// A stack of folders takes the place of recursion, so deep trees cost heap and not call
		// stack.
		std::vector<std::string> pending{ folder }, names;
		while (!pending.empty())
		{
			// Moved out before the pop: the loop below pushes to pending, which may move its
			// elements.
			const std::string current = std::move(pending.back());
			pending.pop_back();
			if (!ListFolder(current, names))
				continue;
			for (const std::string& name : names)
			{
				const std::string path = current + "/" + name;
				struct stat st;
				// With lstat a link is neither a regular file nor a folder here, so a link back to
				// a parent cannot make the walk endless.
				if (::lstat(path.c_str(), &st) != 0)
					continue;
				if (S_ISREG(st.st_mode))
					total += static_cast<unsigned long long>(st.st_size);
				else if (S_ISDIR(st.st_mode))
					pending.push_back(path);
			}
		}
		return total;
	}

	std::string ResolvePath(const std::string& utf8Path)
	{
		std::string path = utf8Path;
		for (char& c : path)
			if (c == '\\')
				c = '/';
		if (path.empty() || Exists(path))
			return path;

		std::vector<std::string> parts;
		std::size_t start = 0;
		const bool absolute = path[0] == '/';
		// "a/b/" splits into "a", "b" and an empty last part; empty parts are skipped below, which
		// also folds "//" into "/".
		while (start <= path.size())
		{
			const std::size_t end = path.find('/', start);
			const std::size_t stop = (end == std::string::npos) ? path.size() : end;
			parts.push_back(path.substr(start, stop - start));
			if (end == std::string::npos)
				break;
			start = end + 1;
		}

		std::string resolved = absolute ? "/" : "";
		for (std::size_t i = 0; i < parts.size(); ++i)
		{
			const std::string& part = parts[i];
			if (part.empty())
				continue;
			std::string next = resolved.empty() || resolved.back() == '/' ? resolved + part : resolved + "/" + part;
			// "." and ".." are joined as they are, without a lookup.
			if (part != "." && part != ".." && !Exists(next))
			{
				const std::string actual = FindEntry(resolved, part);
				if (actual.empty())
				{
					// Nothing matches: keep the rest as given.
					for (std::size_t k = i + 1; k < parts.size(); ++k)
						next += "/" + parts[k];
					if (!path.empty() && path.back() == '/')
						next += "/";
					return next;
				}
				next = resolved.empty() || resolved.back() == '/' ? resolved + actual : resolved + "/" + actual;
			}
			resolved = next;
		}
		// The split lost a trailing slash as an empty part; it is put back here, once.
		if (path.back() == '/' && (resolved.empty() || resolved.back() != '/'))
			resolved += "/";
		return resolved;
	}

	bool IsDirectory(const std::string& path)
	{
		struct stat st;
		return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
	}

	bool IsFile(const std::string& path)
	{
		struct stat st;
		return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
	}

	std::string ExecutablePath()
	{
		char buffer[PATH_MAX];
		// readlink writes no terminator, so the string is built from the returned length.
		const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
		if (n <= 0)
			return {};
		return std::string(buffer, static_cast<std::size_t>(n));
	}

	std::string ExecutableDirectory()
	{
		const std::string path = ExecutablePath();
		const std::size_t slash = path.rfind('/');
		// The slash is kept: "/opt/app/run" gives "/opt/app/".
		return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
	}

	bool ChangeDirectory(const std::string& path)
	{
		return !path.empty() && ::chdir(path.c_str()) == 0;
	}

	std::string CurrentDirectory()
	{
		char buffer[PATH_MAX];
		if (!::getcwd(buffer, sizeof(buffer)))
			return {};
		std::string dir = buffer;
		// The root is "/" already and gets no second slash.
		if (dir.empty() || dir.back() != '/')
			dir += '/';
		return dir;
	}
}
