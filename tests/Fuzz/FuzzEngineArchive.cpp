#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <Engine/Foundation/FileArchive.hpp>
#include <Platform/Archive/Archive.hpp>
#include "FuzzSupport.hpp"

namespace
{
	namespace fs = std::filesystem;

	// Tar and zip are the formats whose entries carry folders, links and names of any bytes, ar the one
	// whose tables are members, 7z the one whose header claims counts; a gzip, bzip2 or xz stream may be a file
	// compressed on its own. A cpio and a tar that begins with its end blocks are inputs that must be refused.
	bool Extractable(const std::uint8_t* data, std::size_t size)
	{
		const auto starts = [&](const char* magic, std::size_t n) { return size >= n && std::memcmp(data, magic, n) == 0; };
		const auto zeroBlock = [&] { return size > 512 && std::all_of(data, data + 512, [](std::uint8_t b) { return b == 0; }); };
		return starts("PK\3\4", 4) || starts("!<arch>\n", 8) || (size >= 262 && std::memcmp(data + 257, "ustar", 5) == 0)
			|| starts("\x1F\x8B", 2) || starts("BZh", 3) || starts("\xFD" "7zXZ\0", 6) || starts("7z\xBC\xAF\x27\x1C", 6)
			|| starts("0707", 4) || zeroBlock();
	}

	// Listed, and extracted into a fresh folder beside the input: nothing may land beside it, and no link
	// in it may lead out of it.
	void Extract(const std::string& input)
	{
		const fs::path folder = fs::path(input).parent_path();
		const fs::path out = folder / "out";
		std::error_code ec;
		fs::remove_all(out, ec);
		std::vector<std::string> warnings;
		tvl::platform::archiver::List(input, warnings);
		tvl::platform::archiver::Extract(input, out.string(), {}, std::nullopt);
		for (const auto& e : fs::directory_iterator(folder, ec))
			tvl::fuzz::Require(e.path() == out || e.path() == fs::path(input), "an entry written beside the output folder");
		// An archive that cannot be opened makes no folder.
		const fs::path root = fs::canonical(out, ec);
		if (ec)
			return;
		for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
		{
			if (!it->is_symlink(ec))
				continue;
			const fs::path to = fs::weakly_canonical(it->path(), ec);
			if (ec)
				break;
			const std::string relative = to.lexically_relative(root).generic_string();
			tvl::fuzz::Require(!relative.empty() && relative != ".." && relative.rfind("../", 0) != 0, "a link that leads out of the output folder");
		}
	}
}

// The table of an archive, and the entries the seeds name read to their end; tar, zip and compressed
// inputs are also extracted with every kind of entry they hold.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const tvl::String path = tvl::fuzz::WriteInput(data, size, "input.tva");
	if (Extractable(data, size))
		Extract(tvl::Unicode::ToUTF8(path));
	const tvl::FileArchive archive(path);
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
