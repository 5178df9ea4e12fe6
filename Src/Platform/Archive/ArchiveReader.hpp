#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include "OutputFolder.hpp"

struct archive_entry;

// Reading an archive with libarchive, entry by entry: the formats the engine names (7z, zip, tar, ar) and the
// layers of compression it takes off (gzip, bzip2, xz, zstd), each layer found by its signature and counted.
namespace tvl::platform::archiver
{
	enum class Layout
	{
		Archive,
		// A file compressed on its own: the one file it holds, with one layer taken off.
		Single,
		// Such a file that holds nothing.
		Empty,
		// Such a file without an extension to drop for the name of the file it holds.
		Nameless,
	};

	// The rest of what libarchive knows of an entry, which extraction and listing do not take: an entry copied
	// into another archive keeps it.
	struct EntryDetails
	{
		std::int64_t uid = 0, gid = 0;
		std::optional<std::string> user, group;
		std::optional<timespec> changed, created;
		std::optional<std::uint64_t> device, inode;
		std::uint32_t links = 0;
		std::uint64_t rdev = 0;
		std::optional<std::string> flags;
		struct AclEntry
		{
			std::int32_t type = 0, permissions = 0, tag = 0, qualifier = 0;
			std::optional<std::string> name;
		};
		std::vector<AclEntry> acl;
		std::vector<std::pair<std::string, std::string>> xattrs;
		// The regions of a sparse file that hold data, as offset and length.
		std::vector<std::pair<std::int64_t, std::int64_t>> sparse;
	};

	// An entry's header as extraction and listing take it. Names and link texts as the archive has them and,
	// where libarchive can give them so, as UTF-8.
	struct EntryHeader
	{
		std::optional<std::string> path, pathUtf8;
		std::optional<std::string> hardlink, hardlinkUtf8;
		std::optional<std::string> symlink, symlinkUtf8;
		unsigned type = 0;
		unsigned perm = 0;
		std::optional<std::int64_t> size;
		EntryTimes times;
		bool encrypted = false;
		// ar's symbol and long-name tables, the archive's own and no entries.
		bool arTable = false;
		// A member of an ar archive: a file, whatever its mode says.
		bool arMember = false;
		// What libarchive warned of while it read this header.
		std::optional<std::string> warning;
		EntryDetails details;
	};

	enum class Step
	{
		Entry,
		End,
		Failed,
	};

	enum class Data
	{
		Block,
		End,
		Failed,
		// Nothing more can be read of the archive.
		Fatal,
	};

	// The archive's entries, one after another; each entry's data may be read before the next is asked for. Its
	// open() finds the layers and the format and opens the archive; false when it cannot be read: problem() is
	// then the whole line to report where the archive is refused for its shape, else why() says why.
	class EntryReader
	{
	public:
		virtual ~EntryReader() = default;

		// Failed, with problem() set, also where the first header shows that the file is no archive read here.
		virtual Step next(EntryHeader& header) = 0;
		// The next block of the entry's data, valid until the next call.
		virtual Data block(const void*& data, std::size_t& size, std::int64_t& offset) = 0;
		// Past the archive's end to the layers' own, where their checks are.
		virtual bool readRest() = 0;
		virtual bool hasEncryptedEntries() = 0;

		Layout layout() const { return m_layout; }
		// Read through layers of compression, whose checks come at their end.
		bool layered() const { return m_layered; }
		const std::string& problem() const { return m_problem; }
		// libarchive's words for its last failure.
		const std::optional<std::string>& errorText() const { return m_error; }
		// Why the reading was ended before the archive had been read, if it was.
		const std::string& stopped() const { return m_stopped; }
		// Why the layers could not be read, when that is what stopped the archive.
		const std::string& damage() const { return m_damage; }
		// The damage, else libarchive's words, else the fallback.
		std::string why(const char* fallback) const
		{
			return !m_damage.empty() ? m_damage : m_error ? *m_error : fallback;
		}

	protected:
		Layout m_layout = Layout::Archive;
		bool m_layered = false;
		std::string m_problem;
		std::string m_damage;
		std::optional<std::string> m_error;
		std::string m_stopped;
	};

	// Reads in this process; everything libarchive needs is bounded only by the layers counted (the reader
	// process runs one).
	class LocalReader final : public EntryReader
	{
	public:
		// An archive whatever its name and content: never a single compressed file.
		LocalReader(unsigned maxLayers, bool alwaysArchive = false);
		~LocalReader() override;
		LocalReader(const LocalReader&) = delete;
		LocalReader& operator=(const LocalReader&) = delete;

		// The archive is read from the descriptor, which stays open until this reader is gone; the path is its
		// name, by which a single compressed file and a tar are told and named.
		bool open(int fd, const std::string& path, const std::optional<std::string>& password);
		Step next(EntryHeader& header) override;
		Data block(const void*& data, std::size_t& size, std::int64_t& offset) override;
		bool readRest() override;
		bool hasEncryptedEntries() override;

		// libarchive's errno of its last failure (ENOMEM where memory ran out).
		int error() const;

	private:
		struct State;

		// Takes in why libarchive's last read failed.
		void refresh();

		unsigned m_maxLayers;
		bool m_alwaysArchive;
		std::unique_ptr<State> m_state;
		archive_entry* m_entry = nullptr;
		std::string m_singleName;
	};

	// Called as the bytes of an archive are read, so that whoever watches the reading sees it progress.
	void SetReadProgress(void (*progress)());
}
