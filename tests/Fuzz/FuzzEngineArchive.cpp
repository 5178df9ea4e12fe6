#include <vector>
#include <Engine/Foundation/FileArchive.hpp>
#include "FuzzSupport.hpp"

// The table of an archive, and the entries the seeds name read to their end.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const tvl::FileArchive archive(tvl::fuzz::WriteInput(data, size, "input.tva"));
	if (!archive.isOpened())
		return 0;
	for (const char16_t* name : { u"a.txt", u"b.bin" })
	{
		tvl::ArchivedFileReader entry = archive.load(name);
		if (!entry.isOpened())
			continue;
		tvl::fuzz::Require(entry.size() >= 0 && entry.size() <= static_cast<tvl::int64>(size), "an entry larger than the archive");
		std::vector<tvl::uint8> bytes(static_cast<std::size_t>(entry.size()));
		tvl::fuzz::Require(entry.read(bytes.data(), entry.size()) == entry.size(), "an entry shorter than its size");
	}
	return 0;
}
