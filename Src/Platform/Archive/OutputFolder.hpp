#pragma once
#include <sys/stat.h>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>
#include "EntryNames.hpp"

// Where extraction writes: one folder reached through a descriptor of its own, and every entry's place
// found from it one component at a time, never through a link. Paths here are "/"-separated, relative
// to that folder and already free of "." and "..".
namespace tvl::platform::archiver
{
	// When an entry was last changed and read, as far as the archive says.
	struct EntryTimes
	{
		std::optional<timespec> modified;
		std::optional<timespec> accessed;
	};

	class OutputFolder
	{
	public:
		OutputFolder() = default;
		~OutputFolder();
		OutputFolder(const OutputFolder&) = delete;
		OutputFolder& operator=(const OutputFolder&) = delete;

		// Makes the folder where missing and opens it; false with errno set.
		bool open(const std::string& path);
		int root() const { return m_root; }

		// The folder that holds the last of these components, made where missing: a descriptor valid until
		// the next call, or -1 with errno set (ELOOP where a link stands in the way, ENOTDIR for a file).
		int parentOf(const std::vector<std::string>& parts);

		// A folder entry. Made with room for its content; its own mode and the times come at finish().
		bool makeFolder(const std::vector<std::string>& parts, unsigned mode, const EntryTimes& times);

		// A symbolic link with this text, put in the place of whatever has the name; false with errno set.
		bool placeLink(const std::vector<std::string>& parts, const std::string& text, const EntryTimes& times);

		// What the folder holds at a path, not following a link at its end; false with errno set.
		bool stat(const std::string& path, struct ::stat& st) const;
		bool readLink(const std::string& path, std::string& text) const;
		bool remove(const std::string& path);

		// Where a path below the folder leads in the tree as it stands: links are followed as the kernel
		// follows them, names that do not exist yet are taken as they are. Empty when it leaves the folder,
		// meets an absolute link or passes too many links.
		std::optional<std::vector<std::string>> resolve(const std::vector<std::string>& path) const;

		// Whether a link at the entry's place, with this text, would lead to a place inside the folder.
		bool linkStaysInside(const std::string& entry, const std::string& text) const;

		// Puts the folders' modes and times in place, deepest first (their content changed their times).
		void finish();

	private:
		struct Cached
		{
			std::string path;
			int fd;
		};
		struct Fixup
		{
			std::vector<std::string> parts;
			dev_t device;
			ino_t inode;
			std::optional<unsigned> mode;
			EntryTimes times;
		};

		int walk(const std::vector<std::string>& parts, std::size_t count, bool make);
		void forget();

		int m_root = -1;
		// The folders used last, most recent last: entries come folder by folder.
		std::vector<Cached> m_cache;
		std::vector<Fixup> m_fixups;
	};

	// A file entry being written: a part file beside its place until commit() renames it there, so whatever
	// had the name stays until the file is complete.
	class PartFileWriter
	{
	public:
		PartFileWriter() = default;
		~PartFileWriter() { abandon(); }
		PartFileWriter(const PartFileWriter&) = delete;
		PartFileWriter& operator=(const PartFileWriter&) = delete;

		// Each false return leaves errno set.
		bool begin(OutputFolder& folder, const std::vector<std::string>& parts, unsigned mode);
		bool write(const void* data, std::size_t size, std::int64_t offset);
		// Sizes the file to the entry's size where the data ended in a hole (size < 0: unknown), sets its
		// times and closes it: every step checked.
		bool end(std::int64_t size, const EntryTimes& times);
		// Renames the complete file into its place; descriptor of the folder from begin().
		bool commit();
		// Closes and removes the part file, if there is one.
		void abandon();

		// The part file's name beside the entry, for a rename later (the folder through parentOf again).
		std::string release();

	private:
		int m_folder = -1;
		int m_fd = -1;
		std::string m_part;
		std::string m_name;
		std::int64_t m_end = 0;
	};

	// Renames a finished part file (found beside the entry) into the entry's place.
	bool CommitPartFile(OutputFolder& folder, const std::vector<std::string>& parts, const std::string& part);
	// Removes a part file that will not be used.
	void DiscardPartFile(OutputFolder& folder, const std::vector<std::string>& parts, const std::string& part);

	// Why an entry could not be put in its place, as a line for the log.
	std::string PlaceProblem(const std::string& name, int error);

	// Checks the links written again, until none is left that leads out (removing one can change where
	// another leads): each one removed is a problem. False when one was removed.
	bool RemoveLinksLeadingOut(OutputFolder& folder, std::vector<std::string>& links, std::vector<std::string>& problems);

	// A second name for a file: a hard link to it where the file system allows one, else a copy, as a part
	// file beside the entry's place (committed with the same calls). False with errno set.
	bool LinkPartFile(OutputFolder& folder, const std::vector<std::string>& from, const std::vector<std::string>& to, std::string& part);
}
