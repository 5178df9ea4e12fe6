#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>
#include "EntryNames.hpp"

// Archives on libarchive. Paths and names are UTF-8 and always passed as values: no command line is
// built or parsed here, so a name with spaces or a leading "-" is just a name.
namespace tvl::platform::archiver
{
	// What went wrong comes back as text for the caller's log (never with the password in it).
	struct Outcome
	{
		bool ok = false;
		std::vector<std::string> problems;
		// Read past without failing: the first entry whose header came with a warning.
		std::vector<std::string> warnings;
		// A 7z archive with a password met without 7-Zip, which alone can encrypt and decrypt one.
		bool needsSevenZip = false;
		// An archive to read met without the engine's archive reader program, or with one it cannot use.
		bool needsReader = false;
	};

	// What "a" packs: each name is a file, a folder (packed with everything below it) or a wildcard
	// ("*", "?") in its last component. Entries are stored relative to the folder the name is in.
	// An existing archive keeps its entries except those packed again; it is read as Extract reads, within
	// Limits, and stays as it was when it cannot be read. The format follows the
	// extension (zip, 7z, tar, tar.gz/tgz, tar.bz2, tar.xz; 7z otherwise, and ".7z" is appended to a
	// name without one). A password encrypts zip archives with AES-256, and 7z archives through 7-Zip (7zz)
	// with its own AES-256, where it is installed; any other format with a password is refused, never
	// written in the clear.
	Outcome Create(const std::string& archivePath, const std::vector<std::string>& names, const std::optional<std::string>& password);

	// Extracts every entry, or those whose path or file name matches one of the patterns, into the
	// folder, overwriting files. 7z, zip, tar and ar archives are read, within up to Limits::layers
	// layers of gzip, bzip2, xz or zstd, by the engine's archive reader program held within Limits; what reads as a tar
	// with nothing in it while more than zeros follow its end (an ISO image) is refused. Devices, FIFOs
	// and sockets are left out, each with a warning. Hard links to files extracted before them become
	// second names (copies where the file system has no hard links). Entries that would land outside it (absolute paths,
	// "..", links that lead out of it through the links already there), hard links to anything not
	// extracted, and names or link texts that read neither as UTF-8 nor as CP932 (taken where the bytes
	// are not UTF-8) are skipped and make the result a failure. "." and "./" name the folder itself: a
	// folder entry of that name is passed over, any other is refused. ar members are files (its symbol
	// and long-name tables are no entries, here or in List). Each file is written beside its place and
	// renamed there when complete (synced first where it replaces an older file), and nothing is ever
	// written through a link on disk: a file whose data is damaged, or whose write, close or sync fails,
	// leaves no file and the older one of its name stays. Damage that a layer of compression finds (gzip
	// checks each member's CRC-32 and length, read to the end) cannot be placed within it, so files read
	// through one are put in place only once it has been read whole: on damage none is, and the links
	// extracted before it are removed. A file compressed on its own (gzip, bzip2, xz, ... without a tar name) is extracted as the
	// one file it holds, named as the archive without its extension and with one layer taken off
	// (a.txt.gz.gz gives a.txt.gz, still compressed); an empty one, or one without an extension, is
	// refused. A 7z archive with a password goes to 7-Zip (7zz) where it is installed, with the same
	// promises (see SevenZipExtract); without it, libarchive reads what is not encrypted.
	Outcome Extract(const std::string& archivePath, const std::string& outputFolder, const std::vector<std::string>& patterns,
		const std::optional<std::string>& password);

	// The entry paths in archive order, "/"-separated, as UTF-8 or CP932 like Extract reads them and
	// without the "." parts it passes over ("./a" is "a", and "./" alone is not listed); empty when the
	// archive cannot be read, not even its first name (a 7z whose names are encrypted among them).
	// Warnings get what was read past, or why the archive cannot be listed. Read as Extract reads.
	// needsReader, where given, is set as Outcome's is.
	std::optional<std::vector<std::string>> List(const std::string& archivePath, std::vector<std::string>& warnings, bool* needsReader = nullptr);

	// What reading one archive may take. libarchive reads in the archive reader, ended when it takes more
	// memory than its budget (and the archive's size) beyond what it held at its start, or makes no progress
	// (reads nothing, gives nothing) for its stall time; 7-Zip is ended when it makes no progress for its own.
	// Archives wrapped in more layers of compression than this are refused.
	struct Limits
	{
		std::size_t readerMemoryBytes = std::size_t(256) << 20;
		std::chrono::milliseconds readerStall{ 10000 };
		std::chrono::milliseconds sevenZipStall{ 60000 };
		unsigned layers = 4;
	};
	Limits CurrentLimits();
	// Tests: other limits, or the defaults again (nullopt).
	void SetLimitsForTesting(const std::optional<Limits>& limits);
}
