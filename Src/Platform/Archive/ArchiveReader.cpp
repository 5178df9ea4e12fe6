#include "ArchiveReader.hpp"
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <vector>

namespace fs = std::filesystem;

namespace tvl::platform::archiver
{
	namespace
	{
		constexpr std::size_t BlockSize = 64 * 1024;

		std::atomic<void (*)()> g_progress{ nullptr };

		// Reached from libarchive's callbacks: a sign of progress that cannot be made is left out.
		void Progress() noexcept
		{
			if (void (*progress)() = g_progress.load(std::memory_order_relaxed))
			{
				try
				{
					progress();
				}
				catch (const std::bad_alloc&)
				{
				}
			}
		}

		std::string ErrorText(archive* a, const char* fallback)
		{
			const char* text = archive_error_string(a);
			return text ? text : fallback;
		}

		// The bytes an archive is read from: the file, or what one layer of compression around it holds.
		class Source
		{
		public:
			virtual ~Source() = default;
			// Up to size bytes: how many, 0 at the end, -1 when they cannot be read (Error says why).
			la_ssize_t Read(void* buffer, std::size_t size)
			{
				if (m_headAt < m_head.size())
				{
					const std::size_t n = std::min(size, m_head.size() - m_headAt);
					std::memcpy(buffer, m_head.data() + m_headAt, n);
					m_headAt += n;
					return la_ssize_t(n);
				}
				return Produce(buffer, size);
			}
			// The first bytes, which are read again: fewer where the data is shorter; false when they cannot be read.
			bool Peek(std::size_t n, std::string& head)
			{
				char buffer[64];
				while (m_head.size() < n)
				{
					const la_ssize_t got = Produce(buffer, std::min(sizeof buffer, n - m_head.size()));
					if (got < 0)
						return false;
					if (got == 0)
						break;
					m_head.append(buffer, std::size_t(got));
				}
				head = m_head;
				return true;
			}
			const std::string& Error() const { return m_error; }

		protected:
			virtual la_ssize_t Produce(void* buffer, std::size_t size) = 0;
			la_ssize_t Fail(const std::string& why)
			{
				if (m_error.empty())
					m_error = why.empty() ? "read error" : why;
				return -1;
			}

		private:
			std::string m_error;
			std::string m_head;
			std::size_t m_headAt = 0;
		};

		// What libarchive reads through a callback: blocks of a source.
		struct Feed
		{
			Source* source = nullptr;
			std::vector<char> block = std::vector<char>(BlockSize);
		};

		// Called from within libarchive, which an exception must never pass through.
		la_ssize_t ReadFeed(archive* a, void* data, const void** block) noexcept
		{
			Feed& feed = *static_cast<Feed*>(data);
			*block = feed.block.data();
			try
			{
				const la_ssize_t n = feed.source->Read(feed.block.data(), feed.block.size());
				if (n < 0)
					archive_set_error(a, EIO, "%s", feed.source->Error().c_str());
				return n;
			}
			catch (const std::bad_alloc&)
			{
				archive_set_error(a, ENOMEM, "out of memory");
				return -1;
			}
		}

		// The archive's descriptor, which stays the caller's: a regular file read from its start at an offset of
		// this source's own (two read it, one after the other), anything else from where it is.
		class FileSource final : public Source
		{
		public:
			explicit FileSource(int fd) : m_fd(fd)
			{
				struct stat st{};
				m_seekable = m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode);
			}

			bool Seekable() const { return m_seekable; }
			std::int64_t Seek(std::int64_t offset, int whence)
			{
				Progress();
				if (!m_seekable)
				{
					errno = ESPIPE;
					return -1;
				}
				std::int64_t base = whence == SEEK_CUR ? m_at : 0;
				if (whence == SEEK_END)
				{
					struct stat st{};
					if (::fstat(m_fd, &st) != 0)
						return -1;
					base = st.st_size;
				}
				if (offset > 0 ? base > std::numeric_limits<std::int64_t>::max() - offset : base + offset < 0)
				{
					errno = EINVAL;
					return -1;
				}
				m_at = base + offset;
				return m_at;
			}
			// Whether the file holds only zeros from there to its end (or cannot be read there).
			bool ZerosFrom(std::int64_t at)
			{
				std::vector<char> buffer(BlockSize);
				for (;;)
				{
					Progress();
					const ssize_t n = ::pread(m_fd, buffer.data(), buffer.size(), off_t(at));
					if (n < 0 && errno == EINTR)
						continue;
					if (n <= 0)
						return true;
					if (std::any_of(buffer.data(), buffer.data() + n, [](char c) { return c != 0; }))
						return false;
					at += n;
				}
			}

		protected:
			la_ssize_t Produce(void* buffer, std::size_t size) override
			{
				Progress();
				for (;;)
				{
					const ssize_t n = m_seekable ? ::pread(m_fd, buffer, size, off_t(m_at)) : ::read(m_fd, buffer, size);
					if (n >= 0)
					{
						m_at += n;
						return n;
					}
					if (errno != EINTR)
						return Fail(std::strerror(errno));
				}
			}

		private:
			int m_fd;
			bool m_seekable = false;
			std::int64_t m_at = 0;
		};

		struct FileFeed
		{
			FileSource* file = nullptr;
			Feed feed;
			// Until the first entry, where what is read of a stream that libarchive does not seek in ends, and
			// where its last byte other than zero does.
			bool beforeFirstEntry = true;
			std::int64_t delivered = 0;
			std::int64_t dataEnd = 0;
		};

		// A file read whole by libarchive, which seeks in it (zip's and 7z's directories are at their end).
		la_ssize_t ReadFile(archive* a, void* data, const void** block) noexcept
		{
			FileFeed& f = *static_cast<FileFeed*>(data);
			const la_ssize_t n = ReadFeed(a, &f.feed, block);
			if (f.beforeFirstEntry && n > 0)
			{
				const char* bytes = static_cast<const char*>(*block);
				for (la_ssize_t i = n; i > 0; --i)
				{
					if (bytes[i - 1] != 0)
					{
						f.dataEnd = f.delivered + i;
						break;
					}
				}
				f.delivered += n;
			}
			return n;
		}

		la_int64_t SeekFile(archive*, void* data, la_int64_t offset, int whence) noexcept
		{
			return static_cast<FileFeed*>(data)->file->Seek(offset, whence);
		}

		la_int64_t SkipFile(archive*, void* data, la_int64_t request) noexcept
		{
			FileSource& file = *static_cast<FileFeed*>(data)->file;
			const std::int64_t from = file.Seek(0, SEEK_CUR);
			return from >= 0 && file.Seek(request, SEEK_CUR) >= 0 ? request : 0;
		}

		// gzip through zlib, which checks each member's CRC-32 and length as libarchive does not. Members
		// follow one another as long as the next one's magic comes; what follows the last is not read.
		class GzipSource final : public Source
		{
		public:
			explicit GzipSource(Source& below) : m_below(below), m_in(BlockSize)
			{
				m_started = inflateInit2(&m_z, 15 + 16) == Z_OK;
			}
			~GzipSource() override
			{
				if (m_started)
					inflateEnd(&m_z);
			}
			GzipSource(const GzipSource&) = delete;
			GzipSource& operator=(const GzipSource&) = delete;

		protected:
			la_ssize_t Produce(void* buffer, std::size_t size) override
			{
				if (!Error().empty())
					return -1;
				if (!m_started)
					return Fail("the gzip data cannot be read: zlib did not start");
				const uInt room = uInt(std::min<std::size_t>(size, std::numeric_limits<uInt>::max()));
				m_z.next_out = static_cast<Bytef*>(buffer);
				m_z.avail_out = room;
				while (m_z.avail_out == room && !m_end)
				{
					if (m_between)
					{
						if (!Gather(2))
							return -1;
						if (m_z.avail_in < 2 || m_z.next_in[0] != 0x1F || m_z.next_in[1] != 0x8B)
						{
							m_end = true;
							break;
						}
						inflateReset(&m_z);
						m_between = false;
					}
					if (!Gather(1))
						return -1;
					if (m_z.avail_in == 0)
						return Fail("the gzip data is cut short");
					const int status = inflate(&m_z, Z_NO_FLUSH);
					if (status == Z_STREAM_END)
					{
						m_between = true;
					}
					else if (status != Z_OK)
					{
						Fail(Damage(status));
						break;
					}
				}
				// Bytes before the damage still go out, so that it is met where they end: a single file's
				// reader then names its entry.
				const la_ssize_t produced = la_ssize_t(room - m_z.avail_out);
				return produced == 0 && !Error().empty() ? -1 : produced;
			}

		private:
			// At least n bytes of input at hand, or all that is left; false when the file cannot be read.
			bool Gather(uInt n)
			{
				while (m_z.avail_in < n)
				{
					if (m_z.avail_in > 0)
						std::memmove(m_in.data(), m_z.next_in, m_z.avail_in);
					m_z.next_in = m_in.data();
					const la_ssize_t got = m_below.Read(m_in.data() + m_z.avail_in, m_in.size() - m_z.avail_in);
					if (got < 0)
					{
						Fail(m_below.Error());
						return false;
					}
					if (got == 0)
						break;
					m_z.avail_in += uInt(got);
				}
				return true;
			}

			std::string Damage(int status) const
			{
				if (status == Z_MEM_ERROR)
					return "the gzip data cannot be read: out of memory";
				const std::string said = m_z.msg ? m_z.msg : "";
				if (said == "incorrect data check")
					return "the gzip data does not match its CRC-32";
				if (said == "incorrect length check")
					return "the gzip data does not match its length";
				return "the gzip data is damaged" + (said.empty() ? std::string() : " (" + said + ")");
			}

			Source& m_below;
			std::vector<Bytef> m_in;
			z_stream m_z{};
			bool m_started = false;
			bool m_between = false;
			bool m_end = false;
		};

		// Any other layer through libarchive's own filter of that kind, as a raw stream: the filter is named,
		// so libarchive looks for no other below it.
		class FilterSource final : public Source
		{
		public:
			FilterSource(Source& below, int filter) : m_below(below)
			{
				m_feed.source = &below;
				archive_read_support_format_raw(m_a);
				archive_read_support_format_empty(m_a);
				archive_entry* e = nullptr;
				if (archive_read_append_filter(m_a, filter) != ARCHIVE_OK || archive_read_open(m_a, &m_feed, nullptr, ReadFeed, nullptr) != ARCHIVE_OK)
					Fail(Why());
				else if (const int status = archive_read_next_header(m_a, &e); status == ARCHIVE_EOF)
					m_end = true;
				else if (status != ARCHIVE_OK)
					Fail(Why());
			}
			~FilterSource() override { archive_read_free(m_a); }
			FilterSource(const FilterSource&) = delete;
			FilterSource& operator=(const FilterSource&) = delete;

		protected:
			la_ssize_t Produce(void* buffer, std::size_t size) override
			{
				if (!Error().empty())
					return -1;
				if (m_end)
					return 0;
				const la_ssize_t n = archive_read_data(m_a, buffer, size);
				return n < 0 ? Fail(Why()) : n;
			}

		private:
			std::string Why() const { return m_below.Error().empty() ? ErrorText(m_a, "damaged data") : m_below.Error(); }

			Source& m_below;
			Feed m_feed;
			archive* m_a = archive_read_new();
			bool m_end = false;
		};

		// The layer of compression the data starts with, by its signature; none for anything else.
		int LayerOf(const std::string& head)
		{
			const auto starts = [&](const char* signature, std::size_t n) { return head.size() >= n && std::memcmp(head.data(), signature, n) == 0; };
			if (starts("\x1F\x8B", 2))
				return ARCHIVE_FILTER_GZIP;
			if (starts("\xFD" "7zXZ\0", 6))
				return ARCHIVE_FILTER_XZ;
			if (starts("\x28\xB5\x2F\xFD", 4))
				return ARCHIVE_FILTER_ZSTD;
			// "BZh", the block size, then a block's or the end's signature.
			if (starts("BZh", 3) && head.size() >= 10 && head[3] >= '1' && head[3] <= '9'
				&& (std::memcmp(head.data() + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0 || std::memcmp(head.data() + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0))
				return ARCHIVE_FILTER_BZIP2;
			return ARCHIVE_FILTER_NONE;
		}

		std::unique_ptr<Source> LayerOver(Source& below, int filter)
		{
			if (filter == ARCHIVE_FILTER_GZIP)
				return std::make_unique<GzipSource>(below);
			return std::make_unique<FilterSource>(below, filter);
		}

		// The formats the engine names: 7z, zip, tar and ar, and the empty archive. mtree, which names files
		// on this disk, is never among them. A single compressed file is one raw entry.
		void SupportFormats(archive* a, bool single)
		{
			if (single)
			{
				archive_read_support_format_raw(a);
				return;
			}
			archive_read_support_format_7zip(a);
			archive_read_support_format_ar(a);
			archive_read_support_format_empty(a);
			archive_read_support_format_tar(a);
			archive_read_support_format_zip(a);
		}

		bool EndsWith(const std::string& s, const char* suffix)
		{
			const std::size_t n = std::strlen(suffix);
			return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
		}

		bool TarName(const std::string& path)
		{
			std::string name = fs::path(path).filename().string();
			std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
			const std::string stem = fs::path(name).stem().string();
			return EndsWith(stem, ".tar") || EndsWith(name, ".tgz") || EndsWith(name, ".tbz2") || EndsWith(name, ".tbz") || EndsWith(name, ".txz");
		}

		bool TarFormat(archive* a)
		{
			return (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_TAR;
		}

		bool ArFormat(archive* a)
		{
			return (archive_format(a) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_AR;
		}

		// GNU ar keeps its symbol table ("/", "/SYM64/") and its long names ("//") as members: they are
		// the archive's own, as "ar t" and "ar x" take them, not files in it.
		bool ArTable(archive* a, archive_entry* e)
		{
			const char* name = archive_entry_pathname(e);
			return ArFormat(a) && name && (std::strcmp(name, "/") == 0 || std::strcmp(name, "//") == 0 || std::strcmp(name, "/SYM64/") == 0);
		}

		std::optional<std::string> Text(const char* text)
		{
			return text ? std::optional<std::string>(text) : std::nullopt;
		}

		void TakeDetails(archive_entry* e, EntryDetails& d)
		{
			d.uid = archive_entry_uid(e);
			d.gid = archive_entry_gid(e);
			d.user = Text(archive_entry_uname(e));
			d.group = Text(archive_entry_gname(e));
			if (archive_entry_ctime_is_set(e))
				d.changed = timespec{ archive_entry_ctime(e), archive_entry_ctime_nsec(e) };
			if (archive_entry_birthtime_is_set(e))
				d.created = timespec{ archive_entry_birthtime(e), archive_entry_birthtime_nsec(e) };
			if (archive_entry_dev_is_set(e))
				d.device = std::uint64_t(archive_entry_dev(e));
			if (archive_entry_ino_is_set(e))
				d.inode = std::uint64_t(archive_entry_ino64(e));
			d.links = archive_entry_nlink(e);
			d.rdev = std::uint64_t(archive_entry_rdev(e));
			d.flags = Text(archive_entry_fflags_text(e));
			// An entry has one kind of ACL or the other.
			const int aclTypes = (archive_entry_acl_types(e) & ARCHIVE_ENTRY_ACL_TYPE_NFS4) ? ARCHIVE_ENTRY_ACL_TYPE_NFS4 : ARCHIVE_ENTRY_ACL_TYPE_POSIX1E;
			if (archive_entry_acl_reset(e, aclTypes) > 0)
			{
				EntryDetails::AclEntry acl;
				const char* name = nullptr;
				while (archive_entry_acl_next(e, aclTypes, &acl.type, &acl.permissions, &acl.tag, &acl.qualifier, &name) == ARCHIVE_OK)
				{
					acl.name = Text(name);
					d.acl.push_back(acl);
				}
			}
			if (archive_entry_xattr_reset(e) > 0)
			{
				const char* name = nullptr;
				const void* value = nullptr;
				std::size_t size = 0;
				while (archive_entry_xattr_next(e, &name, &value, &size) == ARCHIVE_OK)
					d.xattrs.emplace_back(name ? name : "", std::string(static_cast<const char*>(value), value ? size : 0));
			}
			if (archive_entry_sparse_reset(e) > 0)
			{
				la_int64_t offset = 0, length = 0;
				while (archive_entry_sparse_next(e, &offset, &length) == ARCHIVE_OK)
					d.sparse.emplace_back(offset, length);
			}
		}
	}

	void SetReadProgress(void (*progress)())
	{
		g_progress.store(progress);
	}

	struct LocalReader::State
	{
		std::unique_ptr<FileSource> source;
		// What each layer taken off the file holds; the archive reads the last.
		std::vector<std::unique_ptr<Source>> layers;
		FileFeed file;
		// libarchive seeks in the file, which it reads in no order.
		bool seeks = false;
		archive* a = archive_read_new();
		~State() { archive_read_free(a); }

		std::string Damage() const { return layers.empty() ? std::string() : layers.back()->Error(); }

		// Whether only zeros follow this point of what the archive is read from: what was read of a stream
		// before it, and the rest of it.
		bool OnlyZerosFrom(std::int64_t at)
		{
			if (seeks)
				return source->ZerosFrom(at);
			if (file.dataEnd > at)
				return false;
			std::vector<char>& buffer = file.feed.block;
			la_ssize_t n = 0;
			while ((n = file.feed.source->Read(buffer.data(), buffer.size())) > 0)
			{
				if (std::any_of(buffer.data(), buffer.data() + n, [](char c) { return c != 0; }))
					return false;
			}
			return true;
		}
	};

	LocalReader::LocalReader(unsigned maxLayers, bool alwaysArchive) : m_maxLayers(maxLayers), m_alwaysArchive(alwaysArchive) {}
	LocalReader::~LocalReader() = default;

	int LocalReader::error() const
	{
		return m_state ? archive_errno(m_state->a) : 0;
	}

	void LocalReader::refresh()
	{
		m_damage = m_state->Damage();
		m_error = Text(archive_error_string(m_state->a));
	}

	bool LocalReader::open(int fd, const std::string& path, const std::optional<std::string>& password)
	{
		// The layers, outermost first, each found in what the one around it holds; one more than allowed is
		// looked for, so that an archive with too many is told from one with just as many.
		std::vector<int> filters;
		auto probeFile = std::make_unique<FileSource>(fd);
		std::vector<std::unique_ptr<Source>> probe;
		bool probed = false;
		{
			const auto top = [&]() -> Source& { return probe.empty() ? *probeFile : *probe.back(); };
			for (;;)
			{
				std::string head;
				if (!top().Peek(10, head))
					break;
				const int filter = LayerOf(head);
				if (filter == ARCHIVE_FILTER_NONE)
					break;
				if (filters.size() == m_maxLayers)
				{
					m_problem = "cannot open the archive: it is wrapped in more than " + std::to_string(m_maxLayers) + " layers of compression";
					return false;
				}
				filters.push_back(filter);
				probe.push_back(LayerOver(top(), filter));
			}

			// A file compressed on its own (notes.txt.gz) holds no archive: the usual formats fail on what it
			// holds or find no entry in it. It is read as the one file it holds, named as the archive without
			// its extension, so only one layer comes off: notes.txt.gz.gz holds notes.txt.gz, which is not
			// empty even where the file inside it is. A tar name keeps an empty or damaged tar what it is.
			if (!filters.empty() && !TarName(path) && !m_alwaysArchive)
			{
				probed = true;
				State look;
				look.file.feed.source = &top();
				SupportFormats(look.a, false);
				if (password)
					archive_read_add_passphrase(look.a, password->c_str());
				archive_entry* e = nullptr;
				const bool opened = archive_read_open(look.a, &look.file.feed, nullptr, ReadFeed, nullptr) == ARCHIVE_OK;
				const int status = opened ? archive_read_next_header(look.a, &e) : ARCHIVE_FATAL;
				if (status == ARCHIVE_EOF && archive_format(look.a) == ARCHIVE_FORMAT_EMPTY && filters.size() == 1)
					m_layout = Layout::Empty;
				else if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
					m_layout = fs::path(path).extension().empty() ? Layout::Nameless : Layout::Single;
			}
		}
		if (m_layout == Layout::Empty)
		{
			m_problem = "the compressed file is empty: there is nothing to extract";
			return false;
		}
		if (m_layout == Layout::Nameless)
		{
			m_problem = "the compressed file has no extension to drop for the name of the file it holds";
			return false;
		}

		// The layers of compression are taken off here, one source over another (gzip's with its checks), and
		// the archive is read from what is left; without any, from the file, where libarchive may seek.
		m_state = std::make_unique<State>();
		State& s = *m_state;
		SupportFormats(s.a, m_layout == Layout::Single);
		if (password)
			archive_read_add_passphrase(s.a, password->c_str());
		// A pipe cannot be read again: what was read of it to find its layers is read on from where it is.
		const std::size_t count = m_layout == Layout::Single ? 1 : filters.size();
		if (!probed && !probeFile->Seekable())
		{
			s.source = std::move(probeFile);
			s.layers = std::move(probe);
		}
		else
		{
			s.source = std::make_unique<FileSource>(fd);
			for (std::size_t i = 0; i < count; ++i)
			{
				Source& below = s.layers.empty() ? *s.source : *s.layers.back();
				s.layers.push_back(LayerOver(below, filters[i]));
			}
		}
		s.file.file = s.source.get();
		m_layered = count > 0;
		s.file.feed.source = m_layered ? s.layers.back().get() : s.source.get();
		archive_read_set_callback_data(s.a, &s.file);
		archive_read_set_read_callback(s.a, ReadFile);
		s.seeks = !m_layered && s.file.file->Seekable();
		if (s.seeks)
		{
			archive_read_set_seek_callback(s.a, SeekFile);
			archive_read_set_skip_callback(s.a, SkipFile);
		}
		const bool opened = archive_read_open1(s.a) == ARCHIVE_OK;
		refresh();
		m_singleName = fs::path(path).stem().string();
		return opened;
	}

	Step LocalReader::next(EntryHeader& header)
	{
		State& s = *m_state;
		const int status = archive_read_next_header(s.a, &m_entry);
		refresh();
		const bool first = s.file.beforeFirstEntry;
		s.file.beforeFirstEntry = false;
		// What libarchive takes for a tar whose end blocks come first, with more than zeros after them, is no
		// tar: an ISO 9660 image begins with 32 KiB of zeros.
		if (status == ARCHIVE_EOF && first && TarFormat(s.a) && !s.OnlyZerosFrom(archive_filter_bytes(s.a, 0)))
		{
			m_problem = "cannot open the archive: not an archive in a format read here (data follows the end of what reads as an empty tar)";
			return Step::Failed;
		}
		if (status == ARCHIVE_EOF)
			return Step::End;
		if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
			return Step::Failed;
		archive_entry* e = m_entry;
		if (m_layout == Layout::Single)
			archive_entry_copy_pathname(e, m_singleName.c_str());
		header = EntryHeader();
		header.path = Text(archive_entry_pathname(e));
		header.pathUtf8 = Text(archive_entry_pathname_utf8(e));
		header.hardlink = Text(archive_entry_hardlink(e));
		header.hardlinkUtf8 = Text(archive_entry_hardlink_utf8(e));
		header.symlink = Text(archive_entry_symlink(e));
		header.symlinkUtf8 = Text(archive_entry_symlink_utf8(e));
		header.type = archive_entry_filetype(e);
		header.perm = archive_entry_perm(e);
		if (archive_entry_size_is_set(e))
			header.size = archive_entry_size(e);
		if (archive_entry_mtime_is_set(e))
			header.times.modified = timespec{ archive_entry_mtime(e), archive_entry_mtime_nsec(e) };
		if (archive_entry_atime_is_set(e))
			header.times.accessed = timespec{ archive_entry_atime(e), archive_entry_atime_nsec(e) };
		header.encrypted = archive_entry_is_data_encrypted(e) > 0;
		header.arTable = ArTable(s.a, e);
		header.arMember = ArFormat(s.a);
		if (status == ARCHIVE_WARN)
			header.warning = ErrorText(s.a, "damaged header");
		TakeDetails(e, header.details);
		return Step::Entry;
	}

	Data LocalReader::block(const void*& data, std::size_t& size, std::int64_t& offset)
	{
		la_int64_t at = 0;
		const int status = archive_read_data_block(m_state->a, &data, &size, &at);
		offset = at;
		if (status == ARCHIVE_OK)
			return Data::Block;
		refresh();
		if (status == ARCHIVE_EOF)
			return Data::End;
		return status == ARCHIVE_FATAL ? Data::Fatal : Data::Failed;
	}

	bool LocalReader::readRest()
	{
		State& s = *m_state;
		if (s.layers.empty())
			return true;
		la_ssize_t n = 0;
		while ((n = s.layers.back()->Read(s.file.feed.block.data(), s.file.feed.block.size())) > 0)
		{
		}
		refresh();
		return n == 0;
	}

	bool LocalReader::hasEncryptedEntries()
	{
		return archive_read_has_encrypted_entries(m_state->a) > 0;
	}
}
