#pragma once
#include <string>
#include <vector>
#include <Engine/Foundation/ByteArray.hpp>
#include <Engine/Foundation/IWriter.hpp>
#include <Engine/Foundation/String.hpp>

namespace tvl::tools
{
	struct TvaEntry
	{
		String name;
		ByteArray data;
	};

	// Writes a "TVAF" archive: header, the table of records, then the data of each entry in order.
	// The entries are written as given (duplicates included); false when a name is too long or a write fails.
	bool WriteTva(const std::vector<TvaEntry>& entries, IWriter& out, std::string* error = nullptr);

	// Writes the archive to a file whole or not at all: a failed write, sync or close leaves the file that
	// was at the path as it was, and no part of the new one.
	bool SaveTva(const std::vector<TvaEntry>& entries, const String& path, std::string* error = nullptr);
}
