// creditlist: writes the credit list of the libraries a program links, for the foot of its log.
// Usage: creditlist PROGRAM [LOADED...] OUTPUT
// LOADED are the modules and libraries the program loads at run time, and static libraries linked into them (credited
// by the package that installed the archive itself). For each library the program and those need
// directly (their ELF DT_NEEDED entries), and each of those libraries itself, the Debian package that
// installed it is looked up in dpkg's file lists, and the rights-holder lines and licence texts are
// taken from /usr/share/doc/<package>/copyright. Output (UTF-8): "@@ package (soname)"
// opens a library, the lines after it are its text.
#include <elf.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
	std::string ReadFile(const fs::path& path)
	{
		std::ifstream in(path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	template <class T>
	bool Get(const std::string& data, std::uint64_t offset, T& out)
	{
		if (offset > data.size() || data.size() - offset < sizeof(T))
			return false;
		std::memcpy(&out, data.data() + offset, sizeof(T));
		return true;
	}

	// The DT_SONAME (a library's own name) and DT_NEEDED names of a 64-bit little-endian ELF file, in order.
	std::vector<std::string> NeededLibraries(const std::string& elf)
	{
		std::vector<std::string> names;
		Elf64_Ehdr header{};
		if (!Get(elf, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
			return names;
		std::vector<Elf64_Shdr> sections(header.e_shnum);
		for (std::size_t i = 0; i < sections.size(); ++i)
		{
			if (!Get(elf, header.e_shoff + i * sizeof(Elf64_Shdr), sections[i]))
				return names;
		}
		for (const Elf64_Shdr& section : sections)
		{
			if (section.sh_type != SHT_DYNAMIC || section.sh_link >= sections.size())
				continue;
			const Elf64_Shdr& strings = sections[section.sh_link];
			for (std::uint64_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn))
			{
				Elf64_Dyn entry{};
				if (!Get(elf, section.sh_offset + at, entry) || entry.d_tag == DT_NULL)
					break;
				if ((entry.d_tag != DT_NEEDED && entry.d_tag != DT_SONAME) || entry.d_un.d_val >= strings.sh_size)
					continue;
				const std::uint64_t start = strings.sh_offset + entry.d_un.d_val;
				if (start >= elf.size())
					continue;
				const std::size_t end = elf.find('\0', start);
				names.push_back(elf.substr(start, end == std::string::npos ? std::string::npos : end - start));
			}
		}
		return names;
	}

	// Every path dpkg knows, to its package.
	std::map<std::string, std::string> InstalledFiles()
	{
		std::map<std::string, std::string> owners;
		std::error_code ec;
		for (const auto& entry : fs::directory_iterator("/var/lib/dpkg/info", ec))
		{
			if (entry.path().extension() != ".list")
				continue;
			std::string package = entry.path().stem().string();
			package = package.substr(0, package.find(':'));
			std::ifstream in(entry.path());
			for (std::string line; std::getline(in, line);)
				owners.emplace(line, package);
		}
		return owners;
	}

	std::string OwnerOf(const std::map<std::string, std::string>& owners, const std::string& soname)
	{
		if (!soname.empty() && soname[0] == '/')
		{
			const auto it = owners.find(soname);
			return it != owners.end() ? it->second : std::string();
		}
		static const char* const folders[] = { "/lib/x86_64-linux-gnu/", "/usr/lib/x86_64-linux-gnu/", "/lib/", "/usr/lib/", "/lib64/" };
		for (const char* folder : folders)
		{
			const auto it = owners.find(folder + soname);
			if (it != owners.end())
				return it->second;
		}
		return std::string();
	}

	std::vector<std::string> Lines(const std::string& text)
	{
		std::vector<std::string> lines;
		std::size_t start = 0;
		while (start <= text.size())
		{
			std::size_t end = text.find('\n', start);
			if (end == std::string::npos)
				end = text.size();
			std::string line = text.substr(start, end - start);
			if (!line.empty() && line.back() == '\r')
				line.pop_back();
			lines.push_back(line);
			start = end + 1;
		}
		while (!lines.empty() && lines.back().empty())
			lines.pop_back();
		return lines;
	}

	std::string Trim(const std::string& s)
	{
		const auto first = s.find_first_not_of(" \t");
		if (first == std::string::npos)
			return std::string();
		return s.substr(first, s.find_last_not_of(" \t") - first + 1);
	}

	// Rights-holder lines, then each licence's text, from a machine-readable copyright file;
	// a free-form file is taken whole.
	std::vector<std::string> Credits(const std::string& copyright)
	{
		const std::vector<std::string> lines = Lines(copyright);
		if (lines.empty() || lines[0].rfind("Format:", 0) != 0)
		{
			// Free form: the rights-holder lines and the lines naming the licence.
			std::vector<std::string> out;
			for (const std::string& line : lines)
			{
				std::string lower = line;
				std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
				if (lower.find("copyright") != std::string::npos || lower.find("(c)") != std::string::npos
					|| lower.find("license") != std::string::npos || lower.find("licence") != std::string::npos)
					out.push_back(Trim(line));
			}
			return out;
		}

		std::vector<std::string> holders;
		std::set<std::string> seenHolders;
		std::vector<std::pair<std::string, std::vector<std::string>>> licences;
		std::set<std::string> seenLicences;

		std::string field;
		std::vector<std::string> value;
		const auto flush = [&] {
			if (field == "copyright")
			{
				for (const std::string& v : value)
				{
					const std::string holder = Trim(v);
					if (!holder.empty() && holder != "." && seenHolders.insert(holder).second)
						holders.push_back(holder);
				}
			}
			else if (field == "license" && !value.empty())
			{
				const std::string name = Trim(value[0]);
				if (value.size() > 1 && seenLicences.insert(name).second)
				{
					std::vector<std::string> text;
					for (std::size_t i = 1; i < value.size(); ++i)
					{
						const std::string t = Trim(value[i]);
						text.push_back(t == "." ? std::string() : t);
					}
					licences.emplace_back(name, text);
				}
			}
			field.clear();
			value.clear();
		};
		for (const std::string& line : lines)
		{
			if (line.empty())
			{
				flush();
			}
			else if (line[0] == ' ' || line[0] == '\t')
			{
				if (!field.empty())
					value.push_back(line);
			}
			else
			{
				flush();
				const std::size_t colon = line.find(':');
				if (colon == std::string::npos)
					continue;
				field = line.substr(0, colon);
				std::transform(field.begin(), field.end(), field.begin(), [](unsigned char c) { return char(std::tolower(c)); });
				value.push_back(line.substr(colon + 1));
			}
		}
		flush();

		std::vector<std::string> out;
		for (const std::string& holder : holders)
			out.push_back("Copyright " + holder);
		for (const auto& [name, text] : licences)
		{
			out.push_back("License: " + name);
			out.insert(out.end(), text.begin(), text.end());
		}
		return out;
	}
}

int main(int argc, char** argv)
{
	if (argc < 3)
	{
		std::cerr << "usage: creditlist PROGRAM [MODULE...] OUTPUT\n";
		return 2;
	}
	std::vector<std::string> needed;
	for (int i = 1; i < argc - 1; ++i)
	{
		const std::string file = ReadFile(argv[i]);
		if (file.rfind("!<arch>\n", 0) == 0 && argv[i][0] == '/')
		{
			needed.push_back(argv[i]);
			continue;
		}
		const std::vector<std::string> own = NeededLibraries(file);
		if (own.empty())
		{
			std::cerr << "creditlist: no libraries found in " << argv[i] << "\n";
			return 1;
		}
		needed.insert(needed.end(), own.begin(), own.end());
	}
	const std::map<std::string, std::string> owners = InstalledFiles();

	std::string out;
	std::set<std::string> done;
	std::map<std::string, std::string> firstWithText;
	for (const std::string& soname : needed)
	{
		const std::string package = OwnerOf(owners, soname);
		if (package.empty() || !done.insert(package).second)
			continue;
		const std::string copyright = ReadFile(fs::path("/usr/share/doc") / package / "copyright");
		if (copyright.empty())
			continue;
		out += "@@ " + package + " (" + soname + ")\n";
		// Packages of one source share their file: name the first one instead of repeating it.
		const auto [same, inserted] = firstWithText.emplace(copyright, package);
		if (!inserted)
		{
			out += "See " + same->second + ".\n";
			continue;
		}
		for (const std::string& line : Credits(copyright))
		{
			// "@@ " opens a library: a text line never may.
			out += (line.rfind("@@ ", 0) == 0 ? " " + line : line) + "\n";
		}
	}
	// Written beside the output and renamed when complete: a build on a full disk fails instead of
	// leaving a list cut short that the next build would take as done.
	const fs::path target = argv[argc - 1];
	const fs::path part = target.string() + ".part";
	{
		std::ofstream file(part, std::ios::binary | std::ios::trunc);
		file << out;
		file.close();
		std::error_code ec;
		bool written = static_cast<bool>(file);
		if (written)
		{
			fs::rename(part, target, ec);
			written = !ec;
		}
		if (!written)
		{
			fs::remove(part, ec);
			std::cerr << "creditlist: cannot write " << target.string() << "\n";
			return 1;
		}
	}
	return 0;
}
