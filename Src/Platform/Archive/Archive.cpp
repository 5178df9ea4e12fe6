#include "Archive.hpp"
#include "../File/File.hpp"
#include "../Text/CodePage.hpp"
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>

namespace fs = std::filesystem;

namespace tvl::platform::archiver
{
	namespace
	{
		constexpr std::size_t BlockSize = 64 * 1024;

		// libarchive converts names through the thread's locale, and the program keeps the C locale:
		// UTF-8 for this thread while an operation runs.
		class Utf8Names
		{
		public:
			Utf8Names()
			{
				static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
				if (utf8)
					m_previous = uselocale(utf8);
			}
			~Utf8Names()
			{
				if (m_previous)
					uselocale(m_previous);
			}
			Utf8Names(const Utf8Names&) = delete;
			Utf8Names& operator=(const Utf8Names&) = delete;

		private:
			locale_t m_previous = locale_t(0);
		};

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
			virtual la_ssize_t Read(void* buffer, std::size_t size) = 0;
			const std::string& Error() const { return m_error; }

		protected:
			la_ssize_t Fail(const std::string& why)
			{
				if (m_error.empty())
					m_error = why.empty() ? "read error" : why;
				return -1;
			}

		private:
			std::string m_error;
		};

		// What libarchive reads through a callback: blocks of a source.
		struct Feed
		{
			Source* source = nullptr;
			std::vector<char> block = std::vector<char>(BlockSize);
		};

		la_ssize_t ReadFeed(archive* a, void* data, const void** block)
		{
			Feed& feed = *static_cast<Feed*>(data);
			*block = feed.block.data();
			const la_ssize_t n = feed.source->Read(feed.block.data(), feed.block.size());
			if (n < 0)
				archive_set_error(a, EIO, "%s", feed.source->Error().c_str());
			return n;
		}

		class FileSource final : public Source
		{
		public:
			explicit FileSource(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)), m_openError(errno) {}
			~FileSource() override
			{
				if (m_fd >= 0)
					::close(m_fd);
			}
			la_ssize_t Read(void* buffer, std::size_t size) override
			{
				if (m_fd < 0)
					return Fail(std::strerror(m_openError));
				for (;;)
				{
					const ssize_t n = ::read(m_fd, buffer, size);
					if (n >= 0)
						return n;
					if (errno != EINTR)
						return Fail(std::strerror(errno));
				}
			}

		private:
			int m_fd;
			int m_openError;
		};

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

			la_ssize_t Read(void* buffer, std::size_t size) override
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

		// Any other layer through libarchive's own filter of that kind, as a raw stream.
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

			la_ssize_t Read(void* buffer, std::size_t size) override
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

		struct Reader
		{
			// The file first, then what each layer taken off it holds; the archive reads the last.
			std::vector<std::unique_ptr<Source>> layers;
			Feed feed;
			archive* a = archive_read_new();
			~Reader() { archive_read_free(a); }

			// Why the layers could not be read, when that is what stopped the archive.
			std::string Damage() const { return layers.empty() ? std::string() : layers.back()->Error(); }
			std::string Why(const char* fallback) const
			{
				const std::string damage = Damage();
				return damage.empty() ? ErrorText(a, fallback) : damage;
			}
			// Past the archive's end to the layers' own: their checks come at the end of each member.
			bool ReadRest()
			{
				if (layers.empty())
					return true;
				la_ssize_t n = 0;
				while ((n = layers.back()->Read(feed.block.data(), feed.block.size())) > 0)
				{
				}
				return n == 0;
			}
		};

		struct Writer
		{
			archive* a = nullptr;
			~Writer()
			{
				if (a)
					archive_write_free(a);
			}
		};

		// Every archive format but mtree, a listing of files on this disk rather than an archive, which
		// takes plain text for itself and reads the files it names. A single compressed file is one raw
		// entry.
		void SupportFormats(archive* a, bool single)
		{
			if (single)
			{
				archive_read_support_format_raw(a);
				return;
			}
			for (int (*format)(archive*) : { archive_read_support_format_7zip, archive_read_support_format_ar,
					 archive_read_support_format_cab, archive_read_support_format_cpio, archive_read_support_format_empty,
					 archive_read_support_format_iso9660, archive_read_support_format_lha, archive_read_support_format_rar,
					 archive_read_support_format_rar5, archive_read_support_format_tar, archive_read_support_format_warc,
					 archive_read_support_format_xar, archive_read_support_format_zip })
				format(a);
		}

		// In-process decompression only: no filter that would start an outside program.
		void SupportFilters(archive* a)
		{
			archive_read_support_filter_gzip(a);
			archive_read_support_filter_bzip2(a);
			archive_read_support_filter_xz(a);
			archive_read_support_filter_lzma(a);
			archive_read_support_filter_zstd(a);
		}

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

		std::string EntryName(archive_entry* e)
		{
			const char* raw = archive_entry_pathname(e);
			std::string s = TextAsUtf8(archive_entry_pathname_utf8(e), raw).value_or(raw ? raw : "");
			std::replace(s.begin(), s.end(), '\\', '/');
			return s;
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

		// libarchive warns of a header it could not read in full (a pax name that is not the UTF-8 it
		// should be, say) and still fills the entry: it is taken, and the first warning is reported.
		bool HeaderRead(int status)
		{
			return status == ARCHIVE_OK || status == ARCHIVE_WARN;
		}

		void NoteWarning(int status, archive* a, archive_entry* e, std::vector<std::string>& warnings)
		{
			if (status == ARCHIVE_WARN && warnings.empty())
				warnings.push_back("read an entry despite a warning (" + ErrorText(a, "damaged header") + "): " + EntryName(e));
		}

		std::vector<std::string> Components(const std::string& path)
		{
			std::vector<std::string> parts;
			std::size_t start = 0;
			while (start <= path.size())
			{
				const std::size_t slash = path.find('/', start);
				const std::size_t end = slash == std::string::npos ? path.size() : slash;
				if (end > start)
					parts.push_back(path.substr(start, end - start));
				if (slash == std::string::npos)
					break;
				start = slash + 1;
			}
			return parts;
		}

		// The entry's path below the output folder ("" for the folder itself, as "." and "./" name it),
		// or nothing when it would leave it.
		std::optional<std::string> InsideRelative(const std::string& name)
		{
			if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
				return std::nullopt;
			std::string out;
			for (const std::string& part : Components(name))
			{
				if (part == ".")
					continue;
				if (part == "..")
					return std::nullopt;
				if (!out.empty())
					out += '/';
				out += part;
			}
			return out;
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

		// How many links one path may pass through, as the kernel allows.
		constexpr int MaxLinkHops = 40;

		fs::path Join(const fs::path& root, const std::vector<std::string>& parts)
		{
			fs::path p = root;
			for (const std::string& part : parts)
				p /= part;
			return p;
		}

		bool ReadLink(const fs::path& link, std::string& target)
		{
			std::vector<char> buffer(4096);
			const ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
			if (n <= 0 || std::size_t(n) >= buffer.size())
				return false;
			target.assign(buffer.data(), std::size_t(n));
			return true;
		}

		// Where a path below the root leads in the tree as it stands: links on disk are followed the way
		// the kernel would follow them, names that do not exist yet are taken as they are. Empty when the
		// path leaves the root, meets an absolute link or passes too many links.
		std::optional<std::vector<std::string>> Resolve(const fs::path& root, const std::vector<std::string>& path)
		{
			std::vector<std::string> done;
			std::vector<std::string> todo(path.rbegin(), path.rend());
			int hops = 0;
			while (!todo.empty())
			{
				std::string part = std::move(todo.back());
				todo.pop_back();
				if (part == ".")
					continue;
				if (part == "..")
				{
					if (done.empty())
						return std::nullopt;
					done.pop_back();
					continue;
				}
				done.push_back(std::move(part));
				struct stat st{};
				const fs::path here = Join(root, done);
				if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
					continue;
				std::string target;
				if (++hops > MaxLinkHops || !ReadLink(here, target) || target[0] == '/')
					return std::nullopt;
				done.pop_back();
				const std::vector<std::string> parts = Components(target);
				todo.insert(todo.end(), parts.rbegin(), parts.rend());
			}
			return done;
		}

		std::vector<std::string> FolderOf(const std::string& entry)
		{
			std::vector<std::string> parts = Components(entry);
			if (!parts.empty())
				parts.pop_back();
			return parts;
		}

		// A link at the entry's place, with this text, must lead to a place inside the output folder.
		bool LinkStaysInside(const fs::path& root, const std::string& entry, const std::string& target)
		{
			if (target.empty() || target[0] == '/')
				return false;
			std::vector<std::string> path = FolderOf(entry);
			for (std::string& part : Components(target))
				path.push_back(std::move(part));
			return Resolve(root, path).has_value();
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

		// A folder below the root for a new name, made where missing, never entered through a link.
		bool MakeFolders(const fs::path& root, const std::vector<std::string>& parts, fs::path& folder)
		{
			folder = root;
			for (const std::string& part : parts)
			{
				folder /= part;
				struct stat st{};
				if (::lstat(folder.c_str(), &st) != 0)
				{
					if (::mkdir(folder.c_str(), 0777) != 0)
						return false;
				}
				else if (!S_ISDIR(st.st_mode))
				{
					return false;
				}
			}
			return true;
		}

		enum class HardLinkResult
		{
			Made,
			Outside,
			NoTarget,
			Failed,
		};

		// A second name for a file already in the output folder: a hard link where the file system
		// allows one, a copy otherwise.
		HardLinkResult MakeHardLink(const fs::path& root, const std::string& entry, const std::string& targetName)
		{
			const std::optional<std::string> target = InsideRelative(targetName);
			if (!target)
				return HardLinkResult::Outside;
			const std::optional<std::vector<std::string>> resolved = Resolve(root, Components(*target));
			if (!resolved)
				return HardLinkResult::Outside;
			const fs::path from = Join(root, *resolved);
			struct stat source{};
			if (::lstat(from.c_str(), &source) != 0 || !S_ISREG(source.st_mode))
				return HardLinkResult::NoTarget;

			const std::vector<std::string> parts = Components(entry);
			fs::path folder;
			if (!MakeFolders(root, FolderOf(entry), folder))
				return HardLinkResult::Failed;
			const fs::path to = folder / parts.back();
			struct stat existing{};
			if (::lstat(to.c_str(), &existing) == 0)
			{
				if (existing.st_dev == source.st_dev && existing.st_ino == source.st_ino)
					return HardLinkResult::Made;
				if (S_ISDIR(existing.st_mode) || ::unlink(to.c_str()) != 0)
					return HardLinkResult::Failed;
			}
			if (::link(from.c_str(), to.c_str()) == 0)
				return HardLinkResult::Made;
			std::error_code ec;
			if (fs::copy_file(from, to, ec) && !ec)
				return HardLinkResult::Made;
			::unlink(to.c_str());
			return HardLinkResult::Failed;
		}

		bool MatchesAny(const std::string& path, const std::vector<std::string>& patterns)
		{
			if (patterns.empty())
				return true;
			const std::vector<std::string> parts = Components(path);
			for (std::string pattern : patterns)
			{
				std::replace(pattern.begin(), pattern.end(), '\\', '/');
				while (pattern.size() > 1 && pattern.back() == '/')
					pattern.pop_back();
				const bool hasFolder = pattern.find('/') != std::string::npos;
				// A matched folder brings everything below it.
				std::string prefix;
				for (const std::string& part : parts)
				{
					prefix = prefix.empty() ? part : prefix + "/" + part;
					if (WildcardMatch(pattern, hasFolder ? prefix : part))
						return true;
				}
			}
			return false;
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

		bool TarName(const std::string& path)
		{
			std::string name = fs::path(path).filename().string();
			std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
			const std::string stem = fs::path(name).stem().string();
			return EndsWith(stem, ".tar") || EndsWith(name, ".tgz") || EndsWith(name, ".tbz2") || EndsWith(name, ".tbz") || EndsWith(name, ".txz");
		}

		enum class Layout
		{
			Archive,
			Single,
			Empty,
			Nameless,
		};

		struct Shape
		{
			Layout layout = Layout::Archive;
			// The layers of compression around the archive, outermost first.
			std::vector<int> filters;
		};

		// A file compressed on its own (notes.txt.gz) holds no archive: the usual formats fail on what it
		// holds or find no entry in it. It is read as the one file it holds, named as the archive without
		// its extension, so only one layer comes off: notes.txt.gz.gz holds notes.txt.gz, which is not
		// empty even where the file inside it is. A tar name keeps an empty or damaged tar what it is.
		Shape Probe(const std::string& path, const std::optional<std::string>& password)
		{
			Shape shape;
			Reader r;
			SupportFormats(r.a, false);
			SupportFilters(r.a);
			if (password)
				archive_read_add_passphrase(r.a, password->c_str());
			const bool opened = archive_read_open_filename(r.a, path.c_str(), BlockSize) == ARCHIVE_OK;
			// libarchive counts from the layer next to the archive, and its last is the file itself.
			for (int i = archive_filter_count(r.a) - 2; i >= 0; --i)
				shape.filters.push_back(archive_filter_code(r.a, i));
			if (shape.filters.empty() || TarName(path))
				return shape;
			if (opened)
			{
				archive_entry* e = nullptr;
				const int status = archive_read_next_header(r.a, &e);
				if (HeaderRead(status))
					return shape;
				if (status == ARCHIVE_EOF && archive_format(r.a) == ARCHIVE_FORMAT_EMPTY && shape.filters.size() == 1)
				{
					shape.layout = Layout::Empty;
					return shape;
				}
			}
			shape.layout = fs::path(path).extension().empty() ? Layout::Nameless : Layout::Single;
			return shape;
		}

		// The layers of compression are taken off here, one source over another (gzip's with its checks),
		// and the archive is read from what is left; without any, libarchive reads the file itself.
		bool OpenForReading(Reader& r, const std::string& path, const std::optional<std::string>& password, const Shape& shape)
		{
			SupportFormats(r.a, shape.layout == Layout::Single);
			if (password)
				archive_read_add_passphrase(r.a, password->c_str());
			if (shape.filters.empty())
				return archive_read_open_filename(r.a, path.c_str(), BlockSize) == ARCHIVE_OK;
			// A single compressed file is what its outer layer holds.
			const std::size_t layers = shape.layout == Layout::Single ? 1 : shape.filters.size();
			r.layers.push_back(std::make_unique<FileSource>(path));
			for (std::size_t i = 0; i < layers; ++i)
			{
				Source& below = *r.layers.back();
				if (shape.filters[i] == ARCHIVE_FILTER_GZIP)
					r.layers.push_back(std::make_unique<GzipSource>(below));
				else
					r.layers.push_back(std::make_unique<FilterSource>(below, shape.filters[i]));
			}
			r.feed.source = r.layers.back().get();
			return archive_read_open(r.a, &r.feed, nullptr, ReadFeed, nullptr) == ARCHIVE_OK;
		}

		// What a single compressed file cannot give, as the line for the caller's log.
		std::optional<std::string> SingleFileProblem(Layout layout)
		{
			if (layout == Layout::Empty)
				return "the compressed file is empty: there is nothing to extract";
			if (layout == Layout::Nameless)
				return "the compressed file has no extension to drop for the name of the file it holds";
			return std::nullopt;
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

		// The item and, for a folder, everything below it in name order. Linked folders are not
		// entered, so a link loop cannot run away; linked files are packed with their contents.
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
			for (auto it = fs::recursive_directory_iterator(disk, fs::directory_options::skip_permission_denied, ec);
				!ec && it != fs::recursive_directory_iterator(); it.increment(ec))
			{
				const fs::path& p = it->path();
				const bool link = it->is_symlink(ec);
				if (fs::is_directory(p, ec))
				{
					if (link)
					{
						it.disable_recursion_pending();
						continue;
					}
				}
				else if (!fs::is_regular_file(p, ec))
				{
					continue;
				}
				below.emplace_back(fs::relative(p, disk, ec).generic_string(), p);
			}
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
				std::error_code ec;
				for (const auto& entry : fs::directory_iterator(folder, ec))
				{
					if (WildcardMatch(last, entry.path().filename().string()))
						matches.push_back(entry.path());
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

		// The entries of the existing archive that are not packed again, data included.
		bool CopyKept(const std::string& path, const std::set<std::string>& replaced, archive* w,
			const std::optional<std::string>& password, Outcome& out)
		{
			Reader r;
			Shape shape = Probe(path, password);
			shape.layout = Layout::Archive;
			if (!OpenForReading(r, path, password, shape))
			{
				out.problems.push_back("cannot read the existing archive: " + r.Why("unknown format"));
				return false;
			}
			archive_entry* e = nullptr;
			int status = ARCHIVE_OK;
			std::vector<char> buffer(BlockSize);
			while ((status = archive_read_next_header(r.a, &e)) == ARCHIVE_OK)
			{
				if (replaced.count(WithoutTrailingSlash(EntryName(e))))
					continue;
				if (archive_write_header(w, e) != ARCHIVE_OK)
				{
					out.problems.push_back(ErrorText(w, "cannot write the archive"));
					return false;
				}
				for (;;)
				{
					const la_ssize_t n = archive_read_data(r.a, buffer.data(), buffer.size());
					if (n < 0)
					{
						out.problems.push_back("cannot read the existing archive: " + r.Why("damaged entry"));
						return false;
					}
					if (n == 0)
						break;
					if (archive_write_data(w, buffer.data(), std::size_t(n)) != n)
					{
						out.problems.push_back(ErrorText(w, "cannot write the archive"));
						return false;
					}
				}
			}
			if (status != ARCHIVE_EOF)
			{
				out.problems.push_back("cannot read the existing archive: " + r.Why("damaged archive"));
				return false;
			}
			if (!r.ReadRest())
			{
				out.problems.push_back("cannot read the existing archive: " + r.Damage());
				return false;
			}
			return true;
		}
	}

	bool WildcardMatch(const std::string& pattern, const std::string& name)
	{
		// One "?" stands for one character, not one byte of it.
		const auto next = [](const std::string& s, std::size_t i) {
			++i;
			while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
				++i;
			return i;
		};
		std::size_t p = 0, n = 0;
		std::size_t starP = std::string::npos, starN = 0;
		while (n < name.size())
		{
			if (p < pattern.size() && pattern[p] == '*')
			{
				starP = p++;
				starN = n;
			}
			else if (p < pattern.size() && pattern[p] == '?')
			{
				p = next(pattern, p);
				n = next(name, n);
			}
			else if (p < pattern.size() && pattern[p] == name[n])
			{
				++p;
				++n;
			}
			else if (starP != std::string::npos)
			{
				p = starP + 1;
				starN = next(name, starN);
				n = starN;
			}
			else
			{
				return false;
			}
		}
		while (p < pattern.size() && pattern[p] == '*')
			++p;
		return p == pattern.size();
	}

	Outcome Create(const std::string& archivePath, const std::vector<std::string>& names, const std::optional<std::string>& password)
	{
		Utf8Names utf8;
		Outcome out;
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
		bool ok = archive_write_open_fd(w.a, fd) == ARCHIVE_OK;
		if (!ok)
			out.problems.push_back(ErrorText(w.a, "cannot write the archive"));
		if (ok && fs::exists(target, ec))
			ok = CopyKept(target, packed, w.a, password, out);
		for (std::size_t i = 0; ok && i < unique.size(); ++i)
			ok = WriteItem(w.a, unique[i], out);
		if (archive_write_close(w.a) != ARCHIVE_OK && ok)
		{
			out.problems.push_back(ErrorText(w.a, "cannot write the archive"));
			ok = false;
		}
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
		out.ok = ok;
		return out;
	}

	Outcome Extract(const std::string& archivePath, const std::string& outputFolder, const std::vector<std::string>& patterns,
		const std::optional<std::string>& password)
	{
		Utf8Names utf8;
		Outcome out;
		const Shape shape = Probe(archivePath, password);
		const Layout layout = shape.layout;
		if (const auto problem = SingleFileProblem(layout))
		{
			out.problems.push_back(*problem);
			return out;
		}
		Reader r;
		if (!OpenForReading(r, archivePath, password, shape))
		{
			out.problems.push_back("cannot open the archive: " + r.Why("unknown format"));
			return out;
		}
		const std::string singleName = fs::path(archivePath).stem().string();
		std::error_code ec;
		fs::create_directories(outputFolder, ec);
		// Resolved once, so that the link checks below see only links the archive itself made.
		const fs::path root = fs::canonical(outputFolder, ec);
		if (ec)
		{
			out.problems.push_back("cannot create the folder " + outputFolder);
			return out;
		}

		Writer w;
		w.a = archive_write_disk_new();
		archive_write_disk_set_options(w.a, ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS);

		bool ok = true;
		const auto refuse = [&](const char* why, const std::string& name) {
			out.problems.push_back(why + name);
			ok = false;
		};
		// Links written so far, checked again at the end: a later entry can change where they lead.
		std::vector<std::string> links;
		// Files and links written, for damage found only past them.
		std::vector<std::string> extracted;
		archive_entry* e = nullptr;
		int status = ARCHIVE_OK;
		while (HeaderRead(status = archive_read_next_header(r.a, &e)))
		{
			if (layout == Layout::Single)
				archive_entry_copy_pathname(e, singleName.c_str());
			if (ArTable(r.a, e))
				continue;
			// ar holds files only, and GNU ar's deterministic mode writes their modes without the type.
			if (ArFormat(r.a))
				archive_entry_set_filetype(e, AE_IFREG);
			NoteWarning(status, r.a, e, out.warnings);
			// Every kind of entry takes its name, and any link text, as UTF-8 (or CP932) or not at all.
			const std::optional<std::string> utf8Name = TextAsUtf8(archive_entry_pathname_utf8(e), archive_entry_pathname(e));
			if (!utf8Name)
			{
				refuse("skipped an entry whose name is not valid UTF-8: ", Printable(archive_entry_pathname(e)));
				continue;
			}
			std::string name = *utf8Name;
			std::replace(name.begin(), name.end(), '\\', '/');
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
				if (archive_entry_filetype(e) != AE_IFDIR || archive_entry_hardlink(e))
					refuse("skipped an entry that names the output folder itself: ", name);
				continue;
			}

			const char* hardlinkUtf8 = archive_entry_hardlink_utf8(e);
			const char* hardlinkRaw = archive_entry_hardlink(e);
			if (hardlinkUtf8 || hardlinkRaw)
			{
				const std::optional<std::string> hardlink = TextAsUtf8(hardlinkUtf8, hardlinkRaw);
				if (!hardlink)
				{
					refuse("skipped a link whose target is not valid UTF-8: ", name);
					continue;
				}
				std::string target = *hardlink;
				std::replace(target.begin(), target.end(), '\\', '/');
				switch (MakeHardLink(root, *inside, target))
				{
				case HardLinkResult::Made: extracted.push_back(*inside); break;
				case HardLinkResult::Outside: refuse("skipped a link that points outside the output folder: ", name); break;
				case HardLinkResult::NoTarget: refuse("skipped a link whose target was not extracted: ", name); break;
				case HardLinkResult::Failed: refuse("cannot write: ", name); break;
				}
				continue;
			}

			const mode_t type = archive_entry_filetype(e);
			if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
				continue;
			if (type == AE_IFLNK)
			{
				const std::optional<std::string> target = TextAsUtf8(archive_entry_symlink_utf8(e), archive_entry_symlink(e));
				if (!target)
				{
					refuse("skipped a link whose target is not valid UTF-8: ", name);
					continue;
				}
				if (!LinkStaysInside(root, *inside, *target))
				{
					refuse("skipped a link that points outside the output folder: ", name);
					continue;
				}
				// The disk writer takes the text from the entry: the one judged above, as UTF-8.
				if (!archive_entry_update_symlink_utf8(e, target->c_str()))
				{
					refuse("skipped a link whose target is not valid UTF-8: ", name);
					continue;
				}
			}
			if (archive_entry_is_data_encrypted(e) > 0 && !password)
			{
				refuse("a password is needed for ", name);
				continue;
			}

			const fs::path destination = root / *inside;
			if (!archive_entry_update_pathname_utf8(e, destination.c_str()))
			{
				refuse("skipped an entry whose name is not valid UTF-8: ", Printable(destination.c_str()));
				continue;
			}
			if (archive_write_header(w.a, e) < ARCHIVE_WARN)
			{
				out.problems.push_back(ErrorText(w.a, "cannot write ") + ": " + name);
				ok = false;
				continue;
			}
			if (type == AE_IFLNK)
				links.push_back(*inside);
			const void* block = nullptr;
			std::size_t size = 0;
			la_int64_t offset = 0;
			int data = ARCHIVE_OK;
			bool written = true;
			while ((data = archive_read_data_block(r.a, &block, &size, &offset)) == ARCHIVE_OK)
			{
				if (archive_write_data_block(w.a, block, size, offset) < ARCHIVE_WARN)
				{
					out.problems.push_back(ErrorText(w.a, "cannot write") + ": " + name);
					written = false;
					break;
				}
			}
			if (written && data != ARCHIVE_EOF)
				out.problems.push_back(r.Why("damaged entry") + ": " + name);
			const bool complete = archive_write_finish_entry(w.a) >= ARCHIVE_WARN && written && data == ARCHIVE_EOF;
			if (complete && type != AE_IFDIR)
				extracted.push_back(*inside);
			if (!complete)
			{
				ok = false;
				// A wrong password or damaged data must not leave a file that looks extracted.
				if (type == AE_IFREG)
					fs::remove(destination, ec);
				if (data == ARCHIVE_FATAL)
					break;
			}
		}
		// Until none is left that leads out: removing one can change where another leads.
		for (bool removed = true; removed;)
		{
			removed = false;
			for (std::string& link : links)
			{
				struct stat st{};
				const fs::path at = root / link;
				std::string target;
				if (link.empty() || ::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !ReadLink(at, target))
					continue;
				if (LinkStaysInside(root, link, target))
					continue;
				::unlink(at.c_str());
				refuse("removed a link that came to point outside the output folder: ", link);
				link.clear();
				removed = true;
			}
		}
		// Stopping on an entry's data has been reported with the entry.
		if (status != ARCHIVE_EOF && status != ARCHIVE_OK)
		{
			out.problems.push_back("the archive is damaged: " + r.Why("read error"));
			ok = false;
		}
		else if (status == ARCHIVE_EOF && !r.ReadRest())
		{
			out.problems.push_back("the archive is damaged: " + r.Damage());
			ok = false;
		}
		// A layer's check covers all it held, so the damage can be anywhere in it: nothing read from it
		// is left. Links leading out are gone by now, so these names stay inside.
		if (!r.Damage().empty())
		{
			for (const std::string& name : extracted)
			{
				if (::unlink((root / name).c_str()) == 0)
					refuse("removed a file extracted from the damaged archive: ", name);
			}
		}
		if (archive_write_close(w.a) != ARCHIVE_OK)
			ok = false;
		out.ok = ok;
		return out;
	}

	std::optional<std::vector<std::string>> List(const std::string& archivePath, std::vector<std::string>& warnings)
	{
		Utf8Names utf8;
		const Shape shape = Probe(archivePath, std::nullopt);
		if (const auto problem = SingleFileProblem(shape.layout))
		{
			warnings.push_back(*problem);
			return std::nullopt;
		}
		if (shape.layout == Layout::Single)
			return std::vector<std::string>{ fs::path(archivePath).stem().string() };
		Reader r;
		if (!OpenForReading(r, archivePath, std::nullopt, shape))
			return std::nullopt;
		std::vector<std::string> names;
		archive_entry* e = nullptr;
		int status = ARCHIVE_OK;
		while (HeaderRead(status = archive_read_next_header(r.a, &e)))
		{
			if (ArTable(r.a, e))
				continue;
			NoteWarning(status, r.a, e, warnings);
			std::string name = WithoutDotParts(EntryName(e));
			if (!name.empty())
				names.push_back(std::move(name));
		}
		return names;
	}
}
