#pragma once
#include <vector>
#include "../Core/EngineFwd.hpp"
#include "Optional.hpp"
#include "String.hpp"

namespace tvl
{
	// Packs, unpacks and lists archives (7z, zip, tar and its compressed forms).
	class ITovelCompression
	{
	public:
		static ITovelCompression* Create();

		virtual ~ITovelCompression() = default;
		virtual bool init() = 0;
		// The files are one name, or names separated by spaces with "..." around a name that has
		// spaces; wildcards are allowed in the last part of a name.
		virtual bool compress(const String& files, const String& archivePath, const Optional<String>& password = none) = 0;
		// An empty output folder means the archive's own folder; the filter selects entries the same way.
		virtual bool extract(const String& archivePath, const String& outputFolder, const String& fileFilter, const Optional<String>& password = none) = 0;
		// An archiver command: "a <archive> <names...>" or "x <archive> [-o<folder>] [<filters...>]",
		// with -p<password>, -mem=AES256, -hide, -ssw, -y and -r.
		virtual bool execute(const String& command) = 0;
		virtual std::vector<String> list(const String& archivePath) = 0;
	};

	// A password the archiver can take: not empty, printable ASCII, no double quote.
	bool IsValidArchiverText(const String& text);
}
