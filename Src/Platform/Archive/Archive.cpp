#include "Archive.hpp"
#include "ArchiveReader.hpp"
#include "OutputFolder.hpp"
#include "ReaderProcess.hpp"
#include "SevenZip.hpp"
#include "../File/File.hpp"
#include "../File/Path.hpp"
#include "../Text/CodePage.hpp"
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <utility>

namespace fs = std::filesystem;

namespace tvl::platform::archiver
{
	namespace
	{
		constexpr std::size_t BlockSize = 64 * 1024;

		std::string ErrorText(archive* a, const char* fallback)
		{
			const char* text = archive_error_string(a);
			return text ? text : fallback;
		}

		const char* const OutOfMemoryProblem = "not enough memory to read the archive on";

		// libarchive ends the process ("No memory") when some of its own small allocations fail, rather than
		// failing the call: the archive written here and each of its entries is taken only with memory at hand
		// for them. Reading is the reader process's, whose memory is bounded there.
		constexpr std::size_t LibraryHeadroom = std::size_t(1) << 18;

		bool MemoryAtHand()
		{
			void* p = std::malloc(LibraryHeadroom);
			std::free(p);
			return p != nullptr;
		}

		struct Writer
		{
			archive* a = nullptr;
			~Writer()
			{
				if (a)
					archive_write_free(a);
			}
		};

		// A name or link text as UTF-8. Archives made on Japanese desktops carry them in CP932 without
		// saying so, which is taken where the bytes are not UTF-8; nothing when neither reading fits.
		std::optional<std::string> TextAsUtf8(const char* utf8, const char* raw)
		{
			if (utf8)
				return std::string(utf8);
			if (!raw)
				return std::nullopt;
			return CodePageToUtf8Exact(raw, "CP932");
		}

		std::optional<std::string> TextAsUtf8(const std::optional<std::string>& utf8, const std::optional<std::string>& raw)
		{
			return TextAsUtf8(utf8 ? utf8->c_str() : nullptr, raw ? raw->c_str() : nullptr);
		}

		// The name Extract takes an entry by, or none when it reads neither as UTF-8 nor as CP932.
		std::optional<std::string> ExtractedName(const EntryHeader& h)
		{
			std::optional<std::string> name = TextAsUtf8(h.pathUtf8, h.path);
			if (name)
				std::replace(name->begin(), name->end(), '\\', '/');
			return name;
		}

		std::string EntryName(const EntryHeader& h)
		{
			std::string s = TextAsUtf8(h.pathUtf8, h.path).value_or(h.path.value_or(""));
			std::replace(s.begin(), s.end(), '\\', '/');
			return s;
		}

		// libarchive warns of a header it could not read in full (a pax name that is not the UTF-8 it
		// should be, say) and still fills the entry: it is taken, and the first warning is reported.
		void NoteWarning(const EntryHeader& h, bool& warned, std::vector<std::string>& warnings)
		{
			if (h.warning && !warned)
				warnings.push_back("read an entry despite a warning (" + *h.warning + "): " + EntryName(h));
			warned = warned || h.warning;
		}

		const char* KindOf(mode_t type)
		{
			switch (type)
			{
			case AE_IFCHR: return "a character device";
			case AE_IFBLK: return "a block device";
			case AE_IFIFO: return "a FIFO";
			case AE_IFSOCK: return "a socket";
			default: return "an entry of an unknown kind";
			}
		}

		ReaderBounds Bounds()
		{
			const Limits limits = CurrentLimits();
			return ReaderBounds{ limits.readerMemoryBytes, limits.readerStall, limits.layers };
		}

		// A listed name as extraction takes it: "." parts stand for the folder they are in, so "./a/"
		// lists as "a" and "./" alone, the output folder itself, as nothing.
		std::string WithoutDotParts(const std::string& name)
		{
			std::string out = !name.empty() && name[0] == '/' ? "/" : "";
			for (const std::string& part : Components(name))
			{
				if (part == ".")
					continue;
				if (!out.empty() && out.back() != '/')
					out += '/';
				out += part;
			}
			return out;
		}

		// The name as text for a log line: bytes that are not UTF-8 (or are control characters) as \xNN.
		std::string Printable(const char* raw)
		{
			std::string out;
			const std::string s = raw ? raw : "";
			for (std::size_t i = 0; i < s.size();)
			{
				const unsigned char c = static_cast<unsigned char>(s[i]);
				std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
				if (length > 1)
				{
					if (i + length > s.size() || (length == 2 && c < 0xC2))
						length = 0;
					for (std::size_t k = 1; length && k < length; ++k)
						if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
							length = 0;
				}
				if (length == 0 || (length == 1 && c < 0x20))
				{
					static const char digits[] = "0123456789ABCDEF";
					out += "\\x";
					out += digits[c >> 4];
					out += digits[c & 15];
					++i;
					continue;
				}
				out.append(s, i, length);
				i += length;
			}
			return out;
		}

		// A file or link written, in archive order; a file still waiting beside its place names its part file.
		struct Placed
		{
			std::string name;
			std::vector<std::string> parts;
			std::string part;
		};

		enum class HardLinkResult
		{
			Made,
			Outside,
			NoTarget,
			Failed,
		};

		// A second name for a file already in the output folder (or written and waiting beside its place):
		// a part file beside the entry's place, in part, or nothing there where the name has it already.
		HardLinkResult MakeHardLink(OutputFolder& folder, const std::vector<std::string>& entry, const std::string& targetName,
			const std::vector<Placed>& placed, const std::map<std::string, std::size_t>& waiting, std::string& part)
		{
			const std::optional<std::string> target = InsideRelative(targetName);
			if (!target)
				return HardLinkResult::Outside;
			const std::optional<std::vector<std::string>> resolved = folder.resolve(Components(*target));
			if (!resolved)
				return HardLinkResult::Outside;
			if (resolved->empty())
				return HardLinkResult::NoTarget;
			std::vector<std::string> from = *resolved;
			const std::string key = JoinComponents(from, from.size());
			if (const auto it = waiting.find(key); it != waiting.end())
			{
				from.back() = placed[it->second].part;
			}
			else
			{
				struct stat source{};
				if (!folder.stat(key, source) || !S_ISREG(source.st_mode))
					return HardLinkResult::NoTarget;
			}
			return LinkPartFile(folder, from, entry, part) ? HardLinkResult::Made : HardLinkResult::Failed;
		}

		enum class Format
		{
			Zip,
			SevenZip,
			Tar,
			TarGz,
			TarBz2,
			TarXz,
		};

		bool EndsWith(const std::string& s, const char* suffix)
		{
			const std::size_t n = std::strlen(suffix);
			return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
		}

		Format ChooseFormat(std::string& path)
		{
			std::string name = fs::path(path).filename().string();
			std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
			if (EndsWith(name, ".zip"))
				return Format::Zip;
			if (EndsWith(name, ".tar"))
				return Format::Tar;
			if (EndsWith(name, ".tar.gz") || EndsWith(name, ".tgz"))
				return Format::TarGz;
			if (EndsWith(name, ".tar.bz2") || EndsWith(name, ".tbz2") || EndsWith(name, ".tbz"))
				return Format::TarBz2;
			if (EndsWith(name, ".tar.xz") || EndsWith(name, ".txz"))
				return Format::TarXz;
			if (name.find('.') == std::string::npos)
				path += ".7z";
			return Format::SevenZip;
		}

		bool PrepareWriter(Writer& w, Format format, const std::optional<std::string>& password, Outcome& out)
		{
			w.a = archive_write_new();
			int r = ARCHIVE_OK;
			switch (format)
			{
			case Format::Zip: r = archive_write_set_format_zip(w.a); break;
			case Format::SevenZip: r = archive_write_set_format_7zip(w.a); break;
			case Format::Tar: r = archive_write_set_format_pax_restricted(w.a); break;
			case Format::TarGz: r = archive_write_set_format_pax_restricted(w.a) | archive_write_add_filter_gzip(w.a); break;
			case Format::TarBz2: r = archive_write_set_format_pax_restricted(w.a) | archive_write_add_filter_bzip2(w.a); break;
			case Format::TarXz: r = archive_write_set_format_pax_restricted(w.a) | archive_write_add_filter_xz(w.a); break;
			}
			if (r != ARCHIVE_OK)
			{
				out.problems.push_back(ErrorText(w.a, "the archive format is not available"));
				return false;
			}
			if (!password)
				return true;
			// Only zip can be encrypted here; anything else would come out in the clear.
			if (format != Format::Zip)
			{
				out.problems.push_back("this archive format cannot be encrypted with a password");
				return false;
			}
			if (archive_write_set_options(w.a, "zip:encryption=aes256") != ARCHIVE_OK
				|| archive_write_set_passphrase(w.a, password->c_str()) != ARCHIVE_OK)
			{
				out.problems.push_back("zip encryption is not available");
				return false;
			}
			return true;
		}

		struct Item
		{
			fs::path disk;
			std::string name;
			bool folder = false;
		};

		bool HasWildcard(const std::string& s)
		{
			return s.find_first_of("*?") != std::string::npos;
		}

		// Everything below a folder with its path from there: linked folders are passed over, neither entered
		// nor packed, so a link loop cannot run away; linked files are packed with their contents; unreadable
		// folders are packed without what they hold. Walked by hand: the standard library's directory
		// iterators end the process when an allocation fails.
		void Below(const fs::path& root, std::vector<std::pair<std::string, fs::path>>& below)
		{
			std::vector<std::string> pending{ std::string() }, names;
			while (!pending.empty())
			{
				const std::string relative = std::move(pending.back());
				pending.pop_back();
				if (!ListFolder((relative.empty() ? root : root / relative).string(), names))
					continue;
				for (const std::string& name : names)
				{
					std::string inside = relative.empty() ? name : relative + "/" + name;
					fs::path p = root / inside;
					std::error_code ec;
					const bool link = fs::is_symlink(p, ec);
					if (fs::is_directory(p, ec))
					{
						if (link)
							continue;
						pending.push_back(inside);
					}
					else if (!fs::is_regular_file(p, ec))
					{
						continue;
					}
					below.emplace_back(std::move(inside), std::move(p));
				}
			}
		}

		// The item and, for a folder, everything below it in name order.
		void AddTree(const fs::path& disk, const std::string& name, std::vector<Item>& items)
		{
			std::error_code ec;
			if (!fs::is_directory(disk, ec))
			{
				if (fs::is_regular_file(disk, ec))
					items.push_back(Item{ disk, name, false });
				return;
			}
			items.push_back(Item{ disk, name, true });
			std::vector<std::pair<std::string, fs::path>> below;
			Below(disk, below);
			std::sort(below.begin(), below.end());
			for (const auto& [relative, p] : below)
				items.push_back(Item{ p, name + "/" + relative, fs::is_directory(p, ec) });
		}

		bool Collect(const std::string& argument, std::vector<Item>& items, Outcome& out)
		{
			fs::path p(argument);
			if (!p.has_filename() && p.has_parent_path())
				p = p.parent_path();
			const std::string last = p.filename().string();
			if (HasWildcard(last))
			{
				const fs::path folder = p.has_parent_path() ? p.parent_path() : fs::path(".");
				std::vector<fs::path> matches;
				std::vector<std::string> names;
				ListFolder(folder.string(), names);
				for (const std::string& name : names)
				{
					if (WildcardMatch(last, name))
						matches.push_back(folder / name);
				}
				std::sort(matches.begin(), matches.end());
				if (matches.empty())
				{
					out.problems.push_back("no file matches " + argument);
					return false;
				}
				for (const fs::path& m : matches)
					AddTree(m, m.filename().string(), items);
				return true;
			}
			std::error_code ec;
			if (!fs::exists(p, ec))
			{
				out.problems.push_back("not found: " + argument);
				return false;
			}
			AddTree(p, last, items);
			return true;
		}

		bool WriteFileData(archive* w, const fs::path& disk, Outcome& out)
		{
			const int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC);
			if (fd < 0)
			{
				out.problems.push_back("cannot read " + disk.string());
				return false;
			}
			std::vector<char> buffer(BlockSize);
			bool ok = true;
			for (;;)
			{
				const ssize_t n = ::read(fd, buffer.data(), buffer.size());
				if (n < 0 && errno == EINTR)
					continue;
				if (n < 0)
				{
					out.problems.push_back("cannot read " + disk.string());
					ok = false;
					break;
				}
				if (n == 0)
					break;
				if (archive_write_data(w, buffer.data(), std::size_t(n)) != n)
				{
					out.problems.push_back(ErrorText(w, "cannot write the archive"));
					ok = false;
					break;
				}
			}
			::close(fd);
			return ok;
		}

		bool WriteItem(archive* w, const Item& item, Outcome& out)
		{
			struct stat st{};
			if (::stat(item.disk.c_str(), &st) != 0)
			{
				out.problems.push_back("cannot read " + item.disk.string());
				return false;
			}
			archive_entry* e = archive_entry_new();
			archive_entry_copy_stat(e, &st);
			archive_entry_set_pathname_utf8(e, item.name.c_str());
			if (item.folder)
				archive_entry_set_size(e, 0);
			bool ok = archive_write_header(w, e) == ARCHIVE_OK;
			if (!ok)
				out.problems.push_back(ErrorText(w, "cannot write the archive"));
			archive_entry_free(e);
			if (ok && !item.folder)
				ok = WriteFileData(w, item.disk, out);
			return ok;
		}

		std::string WithoutTrailingSlash(std::string s)
		{
			while (s.size() > 1 && s.back() == '/')
				s.pop_back();
			return s;
		}

		// The entry as the existing archive's reader gave it, every field it holds, for libarchive to write again.
		void FillEntry(archive_entry* e, const EntryHeader& h)
		{
			const auto text = [&](const std::optional<std::string>& raw, const std::optional<std::string>& utf8, void (*copy)(archive_entry*, const char*),
								  void (*copyUtf8)(archive_entry*, const char*)) {
				if (raw)
					copy(e, raw->c_str());
				else if (utf8)
					copyUtf8(e, utf8->c_str());
			};
			text(h.path, h.pathUtf8, archive_entry_copy_pathname, archive_entry_set_pathname_utf8);
			text(h.hardlink, h.hardlinkUtf8, archive_entry_copy_hardlink, archive_entry_set_hardlink_utf8);
			text(h.symlink, h.symlinkUtf8, archive_entry_copy_symlink, archive_entry_set_symlink_utf8);
			archive_entry_set_filetype(e, h.type);
			archive_entry_set_perm(e, mode_t(h.perm));
			if (h.size)
				archive_entry_set_size(e, *h.size);
			const EntryDetails& d = h.details;
			using SetTime = void (*)(archive_entry*, time_t, long);
			for (const auto& [time, set] : { std::pair<const std::optional<timespec>&, SetTime>{ h.times.modified, archive_entry_set_mtime },
					 { h.times.accessed, archive_entry_set_atime }, { d.changed, archive_entry_set_ctime }, { d.created, archive_entry_set_birthtime } })
			{
				if (time)
					set(e, time->tv_sec, time->tv_nsec);
			}
			archive_entry_set_uid(e, d.uid);
			archive_entry_set_gid(e, d.gid);
			if (d.user)
				archive_entry_copy_uname(e, d.user->c_str());
			if (d.group)
				archive_entry_copy_gname(e, d.group->c_str());
			if (d.device)
				archive_entry_set_dev(e, dev_t(*d.device));
			if (d.inode)
				archive_entry_set_ino64(e, la_int64_t(*d.inode));
			archive_entry_set_nlink(e, d.links);
			archive_entry_set_rdev(e, dev_t(d.rdev));
			if (d.flags)
				archive_entry_copy_fflags_text(e, d.flags->c_str());
			for (const EntryDetails::AclEntry& acl : d.acl)
				archive_entry_acl_add_entry(e, acl.type, acl.permissions, acl.tag, acl.qualifier, acl.name ? acl.name->c_str() : nullptr);
			for (const auto& [name, value] : d.xattrs)
				archive_entry_xattr_add_entry(e, name.c_str(), value.data(), value.size());
			for (const auto& [offset, length] : d.sparse)
				archive_entry_sparse_add_entry(e, offset, length);
		}

		// Zeros where a sparse file's data has holes, as libarchive reads them.
		bool WriteZeros(archive* w, std::int64_t count)
		{
			static const std::vector<char> zeros(BlockSize);
			for (; count > 0; count -= std::int64_t(zeros.size()))
			{
				const std::size_t n = std::size_t(std::min<std::int64_t>(count, std::int64_t(zeros.size())));
				if (archive_write_data(w, zeros.data(), n) != la_ssize_t(n))
					return false;
			}
			return true;
		}

		// The entries of the existing archive that are not packed again, data included. It is read as an archive
		// whatever its name says, by the archive reader as Extract reads, and every field of an entry goes on.
		// Every entry's data is handed over: the entries packed again are few, and no name is judged in the reader.
		bool CopyKept(const std::string& path, const std::set<std::string>& replaced, archive* w,
			const std::optional<std::string>& password, Outcome& out)
		{
			reader::DataWanted every;
			every.entries = reader::DataWanted::Entries::All;
			RemoteReader r(Bounds(), every, true);
			if (!r.open(path, password))
			{
				out.needsReader = r.unavailable();
				out.problems.push_back(!r.problem().empty() ? r.problem() : "cannot read the existing archive: " + r.why("unknown format"));
				return false;
			}
			EntryHeader header;
			Step step;
			while ((step = r.next(header)) == Step::Entry && !header.warning)
			{
				if (replaced.count(WithoutTrailingSlash(EntryName(header))))
					continue;
				if (!MemoryAtHand())
				{
					out.problems.push_back(OutOfMemoryProblem);
					return false;
				}
				std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(), archive_entry_free);
				FillEntry(entry.get(), header);
				if (archive_write_header(w, entry.get()) != ARCHIVE_OK)
				{
					out.problems.push_back(ErrorText(w, "cannot write the archive"));
					return false;
				}
				const void* block = nullptr;
				std::size_t size = 0;
				std::int64_t offset = 0, at = 0;
				Data data;
				while ((data = r.block(block, size, offset)) == Data::Block)
				{
					if (offset < at)
					{
						out.problems.push_back("cannot read the existing archive: damaged entry");
						return false;
					}
					if (!WriteZeros(w, offset - at) || archive_write_data(w, block, size) != la_ssize_t(size))
					{
						out.problems.push_back(ErrorText(w, "cannot write the archive"));
						return false;
					}
					at = offset + std::int64_t(size);
				}
				if (data != Data::End)
				{
					out.problems.push_back("cannot read the existing archive: " + r.why("damaged entry"));
					return false;
				}
				// A hole at a sparse file's end comes as no block at all.
				if (!header.details.sparse.empty() && header.size && at < *header.size && !WriteZeros(w, *header.size - at))
				{
					out.problems.push_back(ErrorText(w, "cannot write the archive"));
					return false;
				}
			}
			if (step != Step::End)
			{
				out.problems.push_back(!r.problem().empty() ? r.problem()
					: "cannot read the existing archive: " + (header.warning ? *header.warning : r.why("damaged archive")));
				return false;
			}
			if (!r.readRest())
			{
				out.problems.push_back("cannot read the existing archive: " + r.damage());
				return false;
			}
			return true;
		}
	}

	namespace
	{
		std::mutex g_limitsMutex;
		std::optional<Limits> g_limits;
	}

	Limits CurrentLimits()
	{
		std::lock_guard lock(g_limitsMutex);
		return g_limits.value_or(Limits{});
	}

	void SetLimitsForTesting(const std::optional<Limits>& limits)
	{
		std::lock_guard lock(g_limitsMutex);
		g_limits = limits;
	}

	Outcome Create(const std::string& archivePath, const std::vector<std::string>& names, const std::optional<std::string>& password)
	{
		Utf8Names utf8;
		Outcome out;
		if (!MemoryAtHand())
		{
			out.problems.push_back(OutOfMemoryProblem);
			return out;
		}
		std::string target = archivePath;
		const Format format = ChooseFormat(target);

		std::vector<Item> items;
		for (const std::string& name : names)
		{
			if (!Collect(name, items, out))
				return out;
		}
		if (items.empty())
		{
			out.problems.push_back("nothing to pack");
			return out;
		}
		// A name given twice is packed once, from its last source.
		std::set<std::string> packed;
		std::vector<Item> unique;
		for (auto it = items.rbegin(); it != items.rend(); ++it)
		{
			if (packed.insert(it->name).second)
				unique.push_back(*it);
		}
		std::reverse(unique.begin(), unique.end());

		// 7-Zip packs each name with what is below it, as stored here.
		if (format == Format::SevenZip && password)
		{
			const std::string program = SevenZipProgram();
			if (!program.empty())
			{
				std::vector<std::string> top;
				for (const Item& item : unique)
				{
					if (item.name.find('/') == std::string::npos)
						top.push_back(item.disk.string());
				}
				return SevenZipCreate(program, target, top, *password);
			}
			out.needsSevenZip = true;
		}

		Writer w;
		if (!PrepareWriter(w, format, password, out))
			return out;

		std::error_code ec;
		const fs::path parent = fs::path(target).parent_path();
		if (!parent.empty())
			fs::create_directories(parent, ec);
		std::string partPath;
		const int fd = CreatePartFile(target, partPath);
		if (fd < 0)
		{
			out.problems.push_back("cannot create " + target);
			return out;
		}
		// Left on the way by an exception (memory running short): the archive is let go, and the part file
		// goes with it.
		struct PartFile
		{
			Writer& w;
			const std::string& path;
			int fd;
			bool closed = false, settled = false;
			~PartFile()
			{
				if (settled)
					return;
				if (w.a)
					archive_write_free(std::exchange(w.a, nullptr));
				if (!closed)
					::close(fd);
				::unlink(path.c_str());
			}
		} part{ w, partPath, fd };
		bool ok = archive_write_open_fd(w.a, fd) == ARCHIVE_OK;
		if (!ok)
			out.problems.push_back(ErrorText(w.a, "cannot write the archive"));
		if (ok && fs::exists(target, ec))
			ok = CopyKept(target, packed, w.a, password, out);
		for (std::size_t i = 0; ok && i < unique.size(); ++i)
		{
			if (!MemoryAtHand())
			{
				out.problems.push_back(OutOfMemoryProblem);
				ok = false;
				break;
			}
			ok = WriteItem(w.a, unique[i], out);
		}
		if (archive_write_close(w.a) != ARCHIVE_OK && ok)
		{
			out.problems.push_back(ErrorText(w.a, "cannot write the archive"));
			ok = false;
		}
		part.closed = true;
		if (::close(fd) != 0 && ok)
		{
			out.problems.push_back("cannot write " + target);
			ok = false;
		}
		// The old archive is replaced only by a complete new one.
		if (ok && !ReplaceWithPartFile(partPath, target))
		{
			out.problems.push_back("cannot replace " + target);
			ok = false;
		}
		if (!ok)
			::unlink(partPath.c_str());
		part.settled = true;
		out.ok = ok;
		return out;
	}

	Outcome Extract(const std::string& archivePath, const std::string& outputFolder, const std::vector<std::string>& patterns,
		const std::optional<std::string>& password)
	{
		const bool sevenZipWithPassword = password && IsSevenZipFile(archivePath);
		if (sevenZipWithPassword)
		{
			const std::string program = SevenZipProgram();
			if (!program.empty())
				return SevenZipExtract(program, archivePath, outputFolder, patterns, *password);
		}
		Outcome out;
		out.needsSevenZip = sevenZipWithPassword;
		reader::DataWanted extracted;
		extracted.entries = reader::DataWanted::Entries::Extracted;
		extracted.patterns = patterns;
		extracted.password = password.has_value();
		RemoteReader r(Bounds(), extracted);
		if (!r.open(archivePath, password))
		{
			out.needsReader = r.unavailable();
			out.problems.push_back(!r.problem().empty() ? r.problem() : "cannot open the archive: " + r.why("unknown format"));
			return out;
		}
		// Every entry is placed from this folder's descriptor, one component at a time and never through a
		// link, so the link checks below see only links the archive itself made.
		OutputFolder folder;
		if (!folder.open(outputFolder))
		{
			out.problems.push_back("cannot create the folder " + outputFolder);
			return out;
		}
		// Damage that a layer of compression finds (at the end of each member) can lie anywhere in what it
		// held: files read through one wait beside their places until the whole archive has been read.
		const bool deferred = r.layered();

		bool ok = true;
		const auto fail = [&](std::string problem) {
			out.problems.push_back(std::move(problem));
			ok = false;
		};
		const auto refuse = [&](const char* why, const std::string& name) { fail(why + name); };
		const auto cannotPlace = [&](const std::string& name, int error) { fail(PlaceProblem(name, error)); };
		// Links written so far, checked again at the end: a later entry can change where they lead.
		std::vector<std::string> links;
		// Files and links written, in archive order, and where each waiting file is.
		std::vector<Placed> placed;
		std::map<std::string, std::size_t> waiting;
		EntryHeader e;
		bool warned = false;
		Step status = Step::Entry;
		while ((status = r.next(e)) == Step::Entry)
		{
			if (e.arTable)
				continue;
			// ar holds files only, and GNU ar's deterministic mode writes their modes without the type.
			if (e.arMember)
				e.type = AE_IFREG;
			NoteWarning(e, warned, out.warnings);
			// Every kind of entry takes its name, and any link text, as UTF-8 (or CP932) or not at all.
			const std::optional<std::string> extractedName = ExtractedName(e);
			if (!extractedName)
			{
				refuse("skipped an entry whose name is not valid UTF-8: ", Printable(e.path ? e.path->c_str() : nullptr));
				continue;
			}
			const std::string& name = *extractedName;
			const std::optional<std::string> inside = InsideRelative(name);
			if (!inside)
			{
				refuse("skipped an entry outside the output folder: ", name);
				continue;
			}
			if (!MatchesAny(*inside, patterns))
				continue;
			// The output folder is there already; nothing else may take its place.
			if (inside->empty())
			{
				if (e.type != AE_IFDIR || e.hardlink)
					refuse("skipped an entry that names the output folder itself: ", name);
				continue;
			}
			const std::vector<std::string> parts = Components(*inside);

			if (e.hardlinkUtf8 || e.hardlink)
			{
				const std::optional<std::string> hardlink = TextAsUtf8(e.hardlinkUtf8, e.hardlink);
				if (!hardlink)
				{
					refuse("skipped a link whose target is not valid UTF-8: ", name);
					continue;
				}
				std::string target = *hardlink;
				std::replace(target.begin(), target.end(), '\\', '/');
				std::string part;
				switch (MakeHardLink(folder, parts, target, placed, waiting, part))
				{
				case HardLinkResult::Made:
					if (part.empty())
						placed.push_back({ *inside, parts, "" });
					else if (deferred)
					{
						waiting[*inside] = placed.size();
						placed.push_back({ *inside, parts, part });
					}
					else if (CommitPartFile(folder, parts, part))
						placed.push_back({ *inside, parts, "" });
					else
						cannotPlace(name, errno);
					break;
				case HardLinkResult::Outside: refuse("skipped a link that points outside the output folder: ", name); break;
				case HardLinkResult::NoTarget: refuse("skipped a link whose target was not extracted: ", name); break;
				case HardLinkResult::Failed: cannotPlace(name, errno); break;
				}
				continue;
			}

			const mode_t type = e.type;
			// Devices, FIFOs and sockets are not made from an archive; each one left out is said.
			if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
			{
				out.warnings.push_back(std::string("left out ") + KindOf(type) + ": " + name);
				continue;
			}
			std::optional<std::string> linkText;
			if (type == AE_IFLNK)
			{
				linkText = TextAsUtf8(e.symlinkUtf8, e.symlink);
				if (!linkText)
				{
					refuse("skipped a link whose target is not valid UTF-8: ", name);
					continue;
				}
				if (!folder.linkStaysInside(*inside, *linkText))
				{
					refuse("skipped a link that points outside the output folder: ", name);
					continue;
				}
			}
			if (e.encrypted && !password)
			{
				refuse("a password is needed for ", name);
				continue;
			}

			const EntryTimes& times = e.times;
			if (type == AE_IFDIR)
			{
				if (!folder.makeFolder(parts, e.perm, times))
					cannotPlace(name, errno);
				continue;
			}
			if (type == AE_IFLNK)
			{
				if (!folder.placeLink(parts, *linkText, times))
				{
					cannotPlace(name, errno);
					continue;
				}
				links.push_back(*inside);
				placed.push_back({ *inside, parts, "" });
				continue;
			}

			PartFileWriter file;
			if (!file.begin(folder, parts, e.perm))
			{
				cannotPlace(name, errno);
				continue;
			}
			const void* block = nullptr;
			std::size_t size = 0;
			std::int64_t offset = 0;
			Data data = Data::Block;
			int writeError = 0;
			while ((data = r.block(block, size, offset)) == Data::Block)
			{
				if (!file.write(block, size, offset))
				{
					writeError = errno;
					break;
				}
			}
			if (writeError == 0 && data != Data::End)
				fail(r.why("damaged entry") + ": " + name);
			else if (writeError == 0 && !file.end(e.size.value_or(-1), times))
				writeError = errno;
			if (writeError != 0)
				cannotPlace(name, writeError);
			// A failed write, damaged data or a wrong password leaves no file: whatever had the name stays.
			if (writeError != 0 || data != Data::End)
			{
				file.abandon();
				if (data == Data::Fatal)
					break;
				continue;
			}
			if (deferred)
			{
				waiting[*inside] = placed.size();
				placed.push_back({ *inside, parts, file.release() });
			}
			else if (file.commit())
				placed.push_back({ *inside, parts, "" });
			else
				cannotPlace(name, errno);
		}
		if (!RemoveLinksLeadingOut(folder, links, out.problems))
			ok = false;
		// Stopping on an entry's data has been reported with the entry.
		if (status == Step::Failed)
		{
			out.problems.push_back(!r.problem().empty() ? r.problem() : "the archive is damaged: " + r.why("read error"));
			ok = false;
		}
		else if (status == Step::End && !r.readRest())
		{
			out.problems.push_back("the archive is damaged: " + r.damage());
			ok = false;
		}
		// A layer's check covers all it held, so the damage can be anywhere in it: nothing read from it is
		// left, and the files it would have replaced stay. Links leading out are gone by now, so these names
		// stay inside.
		const bool damaged = !r.damage().empty();
		for (const Placed& p : placed)
		{
			if (damaged)
			{
				if (!p.part.empty())
					DiscardPartFile(folder, p.parts, p.part);
				if (!p.part.empty() || folder.remove(p.name))
					refuse("removed a file extracted from the damaged archive: ", p.name);
			}
			else if (!p.part.empty() && !CommitPartFile(folder, p.parts, p.part))
				cannotPlace(p.name, errno);
		}
		folder.finish();
		// What libarchive could not read of it may be what only 7-Zip decrypts.
		out.needsSevenZip = !ok && sevenZipWithPassword;
		out.ok = ok;
		return out;
	}

	std::optional<std::vector<std::string>> List(const std::string& archivePath, std::vector<std::string>& warnings, bool* needsReader)
	{
		RemoteReader r(Bounds());
		const bool opened = r.open(archivePath, std::nullopt);
		if (needsReader)
			*needsReader = r.unavailable();
		if (!r.problem().empty() || !r.stopped().empty())
		{
			warnings.push_back(!r.problem().empty() ? r.problem() : "cannot read the archive: " + r.stopped());
			return std::nullopt;
		}
		if (r.layout() == Layout::Single)
			return std::vector<std::string>{ fs::path(archivePath).stem().string() };
		if (!opened)
			return std::nullopt;
		std::vector<std::string> names;
		EntryHeader e;
		bool warned = false;
		Step status;
		while ((status = r.next(e)) == Step::Entry)
		{
			if (e.arTable)
				continue;
			NoteWarning(e, warned, warnings);
			std::string name = WithoutDotParts(EntryName(e));
			if (!name.empty())
				names.push_back(std::move(name));
		}
		// Not even a first name: the archive cannot be read, which is said rather than listed as empty.
		if (status != Step::End && names.empty())
		{
			if (!r.problem().empty())
				warnings.push_back(r.problem());
			else if (r.stopped().empty() && IsSevenZipFile(archivePath) && r.hasEncryptedEntries())
				warnings.push_back("the names in this 7z archive are encrypted: only its password would list them");
			else
				warnings.push_back("cannot read the archive: " + r.why("damaged archive"));
			return std::nullopt;
		}
		// A reader stopped part way: the names before are listed, and why the rest is not is said.
		if (!r.stopped().empty())
			warnings.push_back("cannot read the rest of the archive: " + r.stopped());
		return names;
	}
}
