#pragma once
#include <elf.h>
#include <link.h>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tvl::test
{
	// Whether a library whose path holds this name is loaded in the process.
	inline bool LibraryLoaded(const std::string& name)
	{
		struct Search
		{
			const std::string* name;
			bool found;
		} search{ &name, false };
		dl_iterate_phdr(
			[](dl_phdr_info* info, size_t, void* data) {
				auto* s = static_cast<Search*>(data);
				if (info->dlpi_name && std::string(info->dlpi_name).find(*s->name) != std::string::npos)
					s->found = true;
				return 0;
			},
			&search);
		return search.found;
	}

	// The DT_NEEDED names of a 64-bit ELF file: what the loader maps with it before any of its code runs. Empty
	// when the file cannot be read as one.
	inline std::vector<std::string> NeededLibraries(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		const std::string elf(std::istreambuf_iterator<char>(in), {});
		const auto get = [&](std::uint64_t offset, auto& out) {
			if (offset > elf.size() || elf.size() - offset < sizeof(out))
				return false;
			std::memcpy(&out, elf.data() + offset, sizeof(out));
			return true;
		};
		std::vector<std::string> names;
		Elf64_Ehdr header{};
		if (!get(0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
			return names;
		for (std::uint64_t i = 0; i < header.e_shnum; ++i)
		{
			Elf64_Shdr dynamic{}, strings{};
			if (!get(header.e_shoff + i * sizeof(Elf64_Shdr), dynamic) || dynamic.sh_type != SHT_DYNAMIC)
				continue;
			if (!get(header.e_shoff + std::uint64_t(dynamic.sh_link) * sizeof(Elf64_Shdr), strings))
				return names;
			for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= dynamic.sh_size; at += sizeof(Elf64_Dyn))
			{
				Elf64_Dyn entry{};
				if (!get(dynamic.sh_offset + at, entry) || entry.d_tag == DT_NULL)
					break;
				if (entry.d_tag != DT_NEEDED || entry.d_un.d_val >= strings.sh_size)
					continue;
				const std::uint64_t name = strings.sh_offset + entry.d_un.d_val;
				if (name < elf.size())
					names.emplace_back(elf.c_str() + name);
			}
		}
		return names;
	}
}
