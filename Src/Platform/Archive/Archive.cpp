#include "Archive.hpp"
#include "OutputFolder.hpp"
#include "SevenZip.hpp"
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
#include <map>
#include <memory>
#include <mutex>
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

		EntryTimes TimesOf(archive_entry* e)
		{
			EntryTimes t;
			if (archive_entry_mtime_is_set(e))
				t.modified = timespec{ archive_entry_mtime(e), archive_entry_mtime_nsec(e) };
			if (archive_entry_atime_is_set(e))
				t.accessed = timespec{ archive_entry_atime(e), archive_entry_atime_nsec(e) };
			return t;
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
		const bool sevenZipWithPassword = password && IsSevenZipFile(archivePath);
		if (sevenZipWithPassword)
		{
			const std::string program = SevenZipProgram();
			if (!program.empty())
				return SevenZipExtract(program, archivePath, outputFolder, patterns, *password);
		}
		Utf8Names utf8;
		Outcome out;
		out.needsSevenZip = sevenZipWithPassword;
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
		const bool deferred = !r.layers.empty();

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
			const std::vector<std::string> parts = Components(*inside);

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

			const mode_t type = archive_entry_filetype(e);
			if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
				continue;
			std::optional<std::string> linkText;
			if (type == AE_IFLNK)
			{
				linkText = TextAsUtf8(archive_entry_symlink_utf8(e), archive_entry_symlink(e));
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
			if (archive_entry_is_data_encrypted(e) > 0 && !password)
			{
				refuse("a password is needed for ", name);
				continue;
			}

			const EntryTimes times = TimesOf(e);
			if (type == AE_IFDIR)
			{
				if (!folder.makeFolder(parts, archive_entry_perm(e), times))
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
			if (!file.begin(folder, parts, archive_entry_perm(e)))
			{
				cannotPlace(name, errno);
				continue;
			}
			const void* block = nullptr;
			std::size_t size = 0;
			la_int64_t offset = 0;
			int data = ARCHIVE_OK;
			int writeError = 0;
			while ((data = archive_read_data_block(r.a, &block, &size, &offset)) == ARCHIVE_OK)
			{
				if (!file.write(block, size, offset))
				{
					writeError = errno;
					break;
				}
			}
			if (writeError == 0 && data != ARCHIVE_EOF)
				fail(r.Why("damaged entry") + ": " + name);
			else if (writeError == 0 && !file.end(archive_entry_size_is_set(e) ? archive_entry_size(e) : -1, times))
				writeError = errno;
			if (writeError != 0)
				cannotPlace(name, writeError);
			// A failed write, damaged data or a wrong password leaves no file: whatever had the name stays.
			if (writeError != 0 || data != ARCHIVE_EOF)
			{
				file.abandon();
				if (data == ARCHIVE_FATAL)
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
		// A layer's check covers all it held, so the damage can be anywhere in it: nothing read from it is
		// left, and the files it would have replaced stay. Links leading out are gone by now, so these names
		// stay inside.
		const bool damaged = !r.Damage().empty();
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
		// Not even a first name: the archive cannot be read, which is said rather than listed as empty.
		if (status != ARCHIVE_EOF && names.empty())
		{
			if (IsSevenZipFile(archivePath) && archive_read_has_encrypted_entries(r.a) > 0)
				warnings.push_back("the names in this 7z archive are encrypted: only its password would list them");
			else
				warnings.push_back("cannot read the archive: " + r.Why("damaged archive"));
			return std::nullopt;
		}
		return names;
	}
}
