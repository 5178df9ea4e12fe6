/*
 * Reads memory and input/output counts of a process from its text files under /proc into fixed
 * stack buffers; both public functions share one reader and give 0 when it fails.
 */
#include "ProcessStats.hpp"
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace tvl::platform
{
	namespace
	{
		// The start of a file under /proc as text; false when nothing of it can be read.
		bool ReadText(pid_t pid, const char* file, char* text, std::size_t size)
		{
			char path[64];
			std::snprintf(path, sizeof path, "/proc/%d/%s", int(pid), file);
			const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
			if (fd < 0)
				return false;
			// One byte is held back for the terminator that the callers' text parsing relies on; a
			// longer file is cut.
			const ssize_t n = ::read(fd, text, size - 1);
			::close(fd);
			if (n <= 0)
				return false;
			text[n] = '\0';
			return true;
		}
	}

	std::uint64_t MemoryOf(pid_t pid, int field)
	{
		char text[128];
		unsigned long long values[2] = {};
		if (!ReadText(pid, "statm", text, sizeof text) || std::sscanf(text, "%llu %llu", &values[0], &values[1]) != 2)
			return 0;
		// statm counts in pages, hence the multiplication. The field indexes the two values, so it
		// must be 0 or 1.
		return std::uint64_t(values[field]) * std::uint64_t(::sysconf(_SC_PAGESIZE));
	}

	unsigned long long InputOutputOf(pid_t pid)
	{
		char text[512];
		if (!ReadText(pid, "io", text, sizeof text))
			return 0;
		unsigned long long total = 0;
		for (const char* field : { "rchar: ", "wchar: " })
		{
			if (const char* at = std::strstr(text, field))
				total += std::strtoull(at + std::strlen(field), nullptr, 10);
		}
		return total;
	}
}
