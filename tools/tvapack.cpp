// tvapack OUTPUT.tva FILE...
// Packs the files into an engine archive; each entry is named by its file name without folders.
#include <cstdio>
#include <set>
#include <Engine/Foundation/BinaryReader.hpp>
#include "TvaPacker.hpp"

using namespace tvl;

int main(int argc, char** argv)
{
	if (argc < 2)
	{
		std::fprintf(stderr, "usage: tvapack OUTPUT.tva FILE...\n");
		return 2;
	}

	std::vector<tools::TvaEntry> entries;
	std::set<std::u16string> names;
	for (int i = 2; i < argc; ++i)
	{
		const String path = Unicode::FromUTF8(argv[i]);
		BinaryReader reader(path);
		if (!reader.isOpened())
		{
			std::fprintf(stderr, "tvapack: cannot open %s\n", argv[i]);
			return 1;
		}
		MemoryReader bytes = reader.loadToMemory();
		if (bytes.size() != reader.size())
		{
			std::fprintf(stderr, "tvapack: cannot read %s\n", argv[i]);
			return 1;
		}
		const std::size_t slash = path.find_last_of(u"/\\");
		const String name = slash == String::npos ? path : String(path.substr(slash + 1));
		// The reader would keep only the first of two equal names: refuse instead of hiding a file.
		if (!names.insert(name).second)
		{
			std::fprintf(stderr, "tvapack: two files named %s\n", Unicode::ToUTF8(name).c_str());
			return 1;
		}
		entries.push_back({ name, ByteArray(bytes.data(), bytes.data() + bytes.size()) });
	}

	std::string error;
	if (!tools::SaveTva(entries, Unicode::FromUTF8(argv[1]), &error))
	{
		std::fprintf(stderr, "tvapack: cannot write %s: %s\n", argv[1], error.empty() ? "open failed" : error.c_str());
		return 1;
	}
	return 0;
}
