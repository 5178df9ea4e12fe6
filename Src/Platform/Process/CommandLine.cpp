/*
 * Recovers the process's own argument list by reading /proc/self/cmdline whole and splitting it at
 * the NUL bytes.
 */
#include "CommandLine.hpp"
#include <cstdio>

namespace tvl::platform
{
	std::optional<std::vector<std::string>> ProcessArguments()
	{
		std::FILE* file = std::fopen("/proc/self/cmdline", "rbe");
		if (!file)
			return std::nullopt;
		std::string all;
		char buffer[4096];
		std::size_t got = 0;
		while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
			all.append(buffer, got);
		std::fclose(file);

		// NUL-separated, with a NUL after the last argument.
		std::vector<std::string> arguments;
		std::size_t start = 0;
		while (start < all.size())
		{
			std::size_t end = all.find('\0', start);
			if (end == std::string::npos)
				end = all.size();
			arguments.emplace_back(all, start, end - start);
			// Stepping over exactly one NUL keeps empty arguments: the bytes a, NUL, NUL, b, NUL
			// give "a", "" and "b".
			start = end + 1;
		}
		return arguments;
	}
}
