#include "SevenZip.hpp"
#include "OutputFolder.hpp"
#include "../File/File.hpp"
#include "../Process/ChildProcess.hpp"
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;

namespace tvl::platform::archiver
{
	namespace
	{
		std::mutex g_programMutex;
		std::optional<std::string> g_program;

		// Names on disk and in 7-Zip's listing as UTF-8, whatever the program's own locale is.
		const std::vector<std::string> Environment = { "LC_ALL=C.UTF-8" };

		// What 7-Zip reads when it asks for the password: one line, wiped from memory once given.
		class PasswordLine
		{
		public:
			explicit PasswordLine(const std::string& password) : m_text(password + "\n") {}
			~PasswordLine() { explicit_bzero(m_text.data(), m_text.size()); }
			PasswordLine(const PasswordLine&) = delete;
			PasswordLine& operator=(const PasswordLine&) = delete;
			const std::string& text() const { return m_text; }

		private:
			std::string m_text;
		};

		std::vector<std::string> Lines(const std::string& text)
		{
			std::vector<std::string> lines;
			std::size_t start = 0;
			while (start < text.size())
			{
				std::size_t end = text.find('\n', start);
				if (end == std::string::npos)
					end = text.size();
				std::string line = text.substr(start, end - start);
				if (!line.empty() && line.back() == '\r')
					line.pop_back();
				lines.push_back(std::move(line));
				start = end + 1;
			}
			return lines;
		}

		// 7-Zip's own words for what stopped it: its first error line.
		std::string FirstError(const ProgramRun& run)
		{
			for (const std::string& text : { run.errors, run.output })
			{
				for (const std::string& line : Lines(text))
				{
					if (line.rfind("ERROR: ", 0) == 0)
						return line.substr(7);
				}
			}
			for (const std::string& line : Lines(run.errors))
			{
				if (!line.empty())
					return line;
			}
			return {};
		}

		std::string Seconds(std::chrono::milliseconds time)
		{
			char text[32];
			std::snprintf(text, sizeof text, "%g", double(time.count()) / 1000.0);
			return text;
		}

		std::string Failure(const ProgramRun& run, const char* doing)
		{
			if (!run.started)
				return std::string("7-Zip cannot be started: ") + std::strerror(run.startError);
			if (run.stalled)
				return std::string("7-Zip was stopped: it made no progress for ") + Seconds(CurrentLimits().sevenZipStall) + " s";
			// 7-Zip cannot tell a wrong password from damaged encrypted data, so neither can this line.
			if (run.errors.find("Wrong password") != std::string::npos || run.output.find("Wrong password") != std::string::npos)
				return std::string("7-Zip cannot ") + doing + " the archive with this password (a wrong password, or damaged data)";
			const std::string why = FirstError(run);
			return std::string("7-Zip cannot ") + doing + " the archive ("
				+ (why.empty() ? (run.exitCode < 0 ? std::string("it was stopped") : "exit code " + std::to_string(run.exitCode)) : why) + ")";
		}

		struct Listed
		{
			std::string name;
			bool folder = false;
		};

		// The entries' names as 7-Zip lists them, one "Path = " line each; a name with a line break in it
		// gives pieces that are each judged, and none of them is "..", so no unsafe name reads as safe.
		// 7-Zip takes the names it is given as wildcards, and puts the archive's name in place of "*" in its
		// output folder: it gets the archive as a descriptor and the folder as the one it starts in, by names
		// that hold nothing it would read.
		const char* const HandedArchive = "/proc/self/fd/3";

		ProgramOptions Options(int archive = -1, int workingFolder = -1)
		{
			ProgramOptions options;
			options.environment = Environment;
			if (archive >= 0)
				options.descriptors = { archive };
			options.workingFolder = workingFolder;
			options.stallLimit = CurrentLimits().sevenZipStall;
			return options;
		}

		std::optional<std::vector<Listed>> ListNames(const std::string& program, int archive, const PasswordLine& password, ProgramRun& run)
		{
			run = RunProgram({ program, "l", "-t7z", "-slt", "-ba", "-sccUTF-8", "--", HandedArchive }, password.text(), Options(archive));
			if (run.exitCode != 0)
				return std::nullopt;
			std::vector<Listed> listed;
			for (const std::string& line : Lines(run.output))
			{
				if (line.rfind("Path = ", 0) == 0)
					listed.push_back({ line.substr(7), false });
				else if (line.rfind("Attributes = ", 0) == 0 && !listed.empty())
					listed.back().folder = line.size() > 13 && line[13] == 'D';
			}
			return listed;
		}

		// A folder of this process's own beside the entries, locked for as long as it is used: one that no one
		// holds was left by a run that ended before it could remove it.
		constexpr const char* PrivatePrefix = ".tovel-7z-";

		struct PrivateFolder
		{
			std::string name;
			int fd = -1;
			PrivateFolder() = default;
			PrivateFolder(const PrivateFolder&) = delete;
			PrivateFolder& operator=(const PrivateFolder&) = delete;
			~PrivateFolder()
			{
				if (fd >= 0)
					::close(fd);
			}
		};

		// The folder the private folders are in, locked while one is made or judged, so that a clean-up never
		// takes a folder that was made and not yet locked.
		class ParentLock
		{
		public:
			explicit ParentLock(int parent) : m_fd(::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC))
			{
				if (m_fd >= 0)
					while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR)
					{
					}
			}
			~ParentLock()
			{
				if (m_fd >= 0)
					::close(m_fd);
			}
			ParentLock(const ParentLock&) = delete;
			ParentLock& operator=(const ParentLock&) = delete;

		private:
			int m_fd;
		};

		void RemoveTree(const std::string& path)
		{
			std::error_code ec;
			fs::remove_all(path, ec);
		}

		// The names in the folder of this descriptor ("." and ".." left out); false, with errno set, when it cannot
		// be read.
		bool NamesIn(int folder, std::vector<std::string>& names)
		{
			names.clear();
			const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			const std::unique_ptr<DIR, int (*)(DIR*)> dir(listing >= 0 ? ::fdopendir(listing) : nullptr, &::closedir);
			if (!dir)
			{
				const int error = errno;
				if (listing >= 0)
					::close(listing);
				errno = error;
				return false;
			}
			while (const dirent* d = ::readdir(dir.get()))
			{
				if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0)
					names.emplace_back(d->d_name);
			}
			return true;
		}

		// What an earlier run left: its 7-Zip ended with it, and what it had written is of no use to anyone.
		void RemoveStalePrivateFolders(int parent, const std::string& parentPath)
		{
			const ParentLock lock(parent);
			std::vector<std::string> names;
			if (!NamesIn(parent, names))
				return;
			for (const std::string& name : names)
			{
				if (name.rfind(PrivatePrefix, 0) != 0)
					continue;
				const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				if (fd < 0)
					continue;
				if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
					RemoveTree(parentPath + "/" + name);
				::close(fd);
			}
		}

		bool MakePrivateFolder(int parent, PrivateFolder& made)
		{
			static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
			const ParentLock lock(parent);
			for (int attempt = 0; attempt < 100; ++attempt)
			{
				unsigned char random[10];
				if (getrandom(random, sizeof random, 0) != sizeof random)
					return false;
				std::string name = PrivatePrefix;
				for (unsigned char c : random)
					name += digits[c % 36];
				if (::mkdirat(parent, name.c_str(), 0700) != 0)
				{
					if (errno != EEXIST)
						return false;
					continue;
				}
				made.name = name;
				made.fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
				if (made.fd < 0 || ::flock(made.fd, LOCK_EX | LOCK_NB) != 0)
				{
					const int error = errno;
					::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
					errno = error;
					return false;
				}
				return true;
			}
			errno = EEXIST;
			return false;
		}

		EntryTimes TimesOf(const struct stat& st)
		{
			return EntryTimes{ st.st_mtim, st.st_atim };
		}

		// What 7-Zip wrote, moved from the private folder to the entries' places. Folders are walked in name
		// order and never left through a link; only what the patterns select is moved.
		void MoveIn(OutputFolder& folder, int from, const std::string& prefix, const std::vector<std::string>& patterns,
			std::vector<std::string>& links, std::vector<std::string>& problems)
		{
			std::vector<std::string> names;
			if (!NamesIn(from, names))
			{
				problems.push_back(PlaceProblem(prefix.empty() ? "." : prefix, errno));
				return;
			}
			std::sort(names.begin(), names.end());

			for (const std::string& name : names)
			{
				const std::string path = prefix.empty() ? name : prefix + "/" + name;
				const std::vector<std::string> parts = Components(path);
				struct stat st;
				if (::fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
				{
					problems.push_back(PlaceProblem(path, errno));
					continue;
				}
				const bool selected = MatchesAny(path, patterns);
				if (S_ISDIR(st.st_mode))
				{
					if (selected && !folder.makeFolder(parts, st.st_mode & 0777, TimesOf(st)))
					{
						problems.push_back(PlaceProblem(path, errno));
						continue;
					}
					// Its content is moved out of it whatever mode 7-Zip gave it; its place got the mode above.
					::fchmodat(from, name.c_str(), (st.st_mode & 07777) | 0700, 0);
					const int below = ::openat(from, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
					if (below < 0)
					{
						problems.push_back(PlaceProblem(path, errno));
						continue;
					}
					MoveIn(folder, below, path, patterns, links, problems);
					::close(below);
					continue;
				}
				if (!selected)
					continue;
				if (S_ISREG(st.st_mode))
				{
					const int parent = folder.parentOf(parts);
					if (parent < 0 || !ReplaceWithPartFileAt(from, name, parent, parts.back(), PartSync::WhenReplacing))
						problems.push_back(PlaceProblem(path, errno));
				}
				else if (S_ISLNK(st.st_mode))
				{
					std::vector<char> text(4096);
					const ssize_t n = ::readlinkat(from, name.c_str(), text.data(), text.size());
					const std::string target = n > 0 && std::size_t(n) < text.size() ? std::string(text.data(), std::size_t(n)) : std::string();
					if (!folder.linkStaysInside(path, target))
						problems.push_back("skipped a link that points outside the output folder: " + path);
					else if (!folder.placeLink(parts, target, TimesOf(st)))
						problems.push_back(PlaceProblem(path, errno));
					else
						links.push_back(path);
				}
			}
		}
	}

	bool IsSevenZipFile(const std::string& path)
	{
		static const unsigned char signature[6] = { '7', 'z', 0xBC, 0xAF, 0x27, 0x1C };
		// A pipe is not read here, nor waited for: what it holds is the reader's.
		const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
		if (fd < 0)
			return false;
		unsigned char head[6] = {};
		bool failed = false;
		struct stat st{};
		const bool match = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ReadFile(fd, head, sizeof head, failed) == std::int64_t(sizeof head)
			&& std::memcmp(head, signature, sizeof head) == 0;
		::close(fd);
		return match;
	}

	std::string SevenZipProgram()
	{
		std::lock_guard lock(g_programMutex);
		return FindProgram(g_program.value_or("7zz"));
	}

	void SetSevenZipProgramForTesting(const std::optional<std::string>& program)
	{
		std::lock_guard lock(g_programMutex);
		g_program = program;
	}

	Outcome SevenZipCreate(const std::string& program, const std::string& archivePath, const std::vector<std::string>& items,
		const std::string& password)
	{
		Outcome out;
		const std::string file = WriteTargetOf(archivePath);
		struct stat old{};
		const bool replacing = ::stat(file.c_str(), &old) == 0;
		// Refused as a part file for the archive would be: a folder, or a file this process may not write.
		if (replacing && (S_ISDIR(old.st_mode) || ::faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0))
		{
			out.problems.push_back("cannot create " + archivePath + " (" + std::strerror(S_ISDIR(old.st_mode) ? EISDIR : errno) + ")");
			return out;
		}
		std::error_code ec;
		const fs::path parent = fs::path(file).parent_path();
		if (!parent.empty())
			fs::create_directories(parent, ec);
		const std::string parentPath = (parent.empty() ? fs::path(".") : parent).string();
		const int parentFd = ::open(parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
		PrivateFolder temp;
		if (parentFd >= 0)
			RemoveStalePrivateFolders(parentFd, parentPath);
		const bool made = parentFd >= 0 && MakePrivateFolder(parentFd, temp);
		const int madeError = errno;
		if (parentFd >= 0)
			::close(parentFd);
		if (!made)
		{
			out.problems.push_back("cannot create " + archivePath + " (" + std::strerror(madeError) + ")");
			return out;
		}
		const std::string tempPath = parentPath + "/" + temp.name;
		// 7-Zip writes a new archive in the private folder, where it starts; an existing one is updated in a
		// copy there.
		const std::string work = tempPath + "/archive.7z";
		if (replacing && !fs::copy_file(file, work, ec))
		{
			out.problems.push_back("cannot read the existing archive: " + ec.message());
			RemoveTree(tempPath);
			return out;
		}
		// -spd: the items' names are no wildcards.
		std::vector<std::string> args = { program, "a", "-t7z", "-bd", "-ssw", "-spd", "-snl", "-sccUTF-8", "-p", "--", "archive.7z" };
		for (const std::string& item : items)
			args.push_back(fs::absolute(item, ec).string());
		const PasswordLine line(password);
		const ProgramRun run = RunProgram(args, line.text(), Options(-1, temp.fd));
		bool ok = run.exitCode == 0;
		if (!ok)
			out.problems.push_back(Failure(run, "write"));
		if (ok && replacing)
		{
			// The replacement is the same file to its users, as a part file's is.
			if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::chown(work.c_str(), old.st_uid, old.st_gid) != 0)
			{
				// Not allowed to give it away: it stays the writer's own.
			}
			::chmod(work.c_str(), old.st_mode & 07777);
		}
		if (ok && !ReplaceWithPartFile(work, archivePath))
		{
			out.problems.push_back("cannot replace " + archivePath + " (" + std::strerror(errno) + ")");
			ok = false;
		}
		RemoveTree(tempPath);
		out.ok = ok;
		return out;
	}

	Outcome SevenZipExtract(const std::string& program, const std::string& archivePath, const std::string& outputFolder,
		const std::vector<std::string>& patterns, const std::string& password)
	{
		Outcome out;
		const PasswordLine line(password);
		const int archive = ::open(archivePath.c_str(), O_RDONLY | O_CLOEXEC);
		if (archive < 0)
		{
			out.problems.push_back("cannot open the archive: " + std::string(std::strerror(errno)));
			return out;
		}
		struct Closer
		{
			int fd;
			~Closer() { ::close(fd); }
		} closer{ archive };
		ProgramRun run;
		const auto listed = ListNames(program, archive, line, run);
		if (!listed)
		{
			out.problems.push_back(Failure(run, "open"));
			return out;
		}
		// 7-Zip would write such an entry under a name of its own making, which could be another entry's.
		bool refused = false;
		for (const Listed& entry : *listed)
		{
			std::string name = entry.name;
			std::replace(name.begin(), name.end(), '\\', '/');
			const std::optional<std::string> inside = InsideRelative(name);
			if (!inside)
				out.problems.push_back("skipped an entry outside the output folder: " + name);
			else if (inside->empty() && !entry.folder)
				out.problems.push_back("skipped an entry that names the output folder itself: " + name);
			refused = refused || !inside || (inside->empty() && !entry.folder);
		}
		if (refused)
		{
			out.problems.push_back("nothing was extracted: 7-Zip would write the entries above under other names");
			return out;
		}

		std::error_code ec;
		const bool existed = fs::exists(outputFolder, ec);
		OutputFolder folder;
		if (!folder.open(outputFolder))
		{
			out.problems.push_back("cannot create the folder " + outputFolder);
			return out;
		}
		const auto giveUp = [&](std::string problem) {
			out.problems.push_back(std::move(problem));
			// Nothing is left of an extraction that wrote nothing, not even the folder it made for it.
			if (!existed)
				::rmdir(outputFolder.c_str());
			return out;
		};
		RemoveStalePrivateFolders(folder.root(), outputFolder);
		PrivateFolder own;
		if (!MakePrivateFolder(folder.root(), own))
			return giveUp("cannot create a folder in " + outputFolder + " (" + std::strerror(errno) + ")");
		const std::string privatePath = outputFolder + "/" + own.name;
		run = RunProgram({ program, "x", "-t7z", "-y", "-bd", "-sccUTF-8", "--", HandedArchive }, line.text(), Options(archive, own.fd));
		if (run.exitCode != 0)
		{
			RemoveTree(privatePath);
			return giveUp(Failure(run, "extract"));
		}
		const int from = ::openat(folder.root(), own.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
		if (from < 0)
		{
			RemoveTree(privatePath);
			return giveUp(PlaceProblem(own.name, errno));
		}
		std::vector<std::string> links;
		MoveIn(folder, from, "", patterns, links, out.problems);
		::close(from);
		RemoveLinksLeadingOut(folder, links, out.problems);
		folder.finish();
		RemoveTree(privatePath);
		out.ok = out.problems.empty();
		return out;
	}
}
