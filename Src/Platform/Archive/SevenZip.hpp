#pragma once
#include <optional>
#include <string>
#include <vector>
#include "Archive.hpp"

// Password-protected 7z archives, which libarchive can neither write nor read, through 7-Zip's own
// program. It runs with an argument vector and is given the password on its standard input when it asks
// for it: never on its command line, in its environment or in a file.
namespace tvl::platform::archiver
{
	// Whether the file starts with the 7z signature.
	bool IsSevenZipFile(const std::string& path);

	// The 7-Zip program ("7zz" on PATH), or empty when it is not installed.
	std::string SevenZipProgram();

	// Tests: another program in its place (a name that does not exist makes it missing); nothing restores PATH.
	void SetSevenZipProgramForTesting(const std::optional<std::string>& program);

	// Packs the items (files and folders, each stored under its own name with what is below it) into a 7z
	// archive encrypted with the password; an existing archive keeps its other entries. The archive is
	// replaced only by a complete new one.
	Outcome SevenZipCreate(const std::string& program, const std::string& archivePath, const std::vector<std::string>& items,
		const std::string& password);

	// Extracts as Extract does: the names are listed first and an archive holding one that the folder cannot
	// take is refused whole, since 7-Zip would write it under another name; then 7-Zip extracts into a
	// private folder inside the output folder, from which the entries the patterns select are moved to
	// their places, links checked as Extract checks them. Nothing is moved when 7-Zip fails (a wrong
	// password, damaged or truncated data).
	Outcome SevenZipExtract(const std::string& program, const std::string& archivePath, const std::string& outputFolder,
		const std::vector<std::string>& patterns, const std::string& password);
}
