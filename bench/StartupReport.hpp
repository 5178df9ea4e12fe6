// What a start-up benchmark program tells StartupBench at its first presented frame: the monotonic time of each
// step it marked and of the frame, and its resident memory. It then waits until the launcher has read its memory
// map. Run by hand (no launcher), the report goes to stdout and the program ends at once.
#pragma once
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace startup
{
	// The launcher's end of the report, where it gave one.
	constexpr int ReportFd = 3;

	inline unsigned long long Now()
	{
		timespec t{};
		clock_gettime(CLOCK_MONOTONIC, &t);
		return (unsigned long long)t.tv_sec * 1000000000ull + (unsigned long long)t.tv_nsec;
	}

	inline long ResidentKiB()
	{
		std::FILE* f = std::fopen("/proc/self/status", "r");
		if (!f)
			return -1;
		char line[256];
		long kib = -1;
		while (std::fgets(line, sizeof line, f))
			if (std::sscanf(line, "VmRSS: %ld", &kib) == 1)
				break;
		std::fclose(f);
		return kib;
	}

	inline void Report(const std::vector<std::pair<std::string, unsigned long long>>& marks, unsigned long long frame)
	{
		std::string text;
		for (const auto& [step, ns] : marks)
			text += "mark " + std::to_string(ns) + " " + step + "\n";
		text += "frame " + std::to_string(frame) + "\nrss " + std::to_string(ResidentKiB()) + "\nend\n";
		const bool launched = fcntl(ReportFd, F_GETFD) != -1;
		const int fd = launched ? ReportFd : 1;
		for (std::size_t done = 0; done < text.size();)
		{
			const ssize_t n = write(fd, text.data() + done, text.size() - done);
			if (n <= 0)
				return;
			done += std::size_t(n);
		}
		char go = 0;
		if (launched)
			(void)!read(ReportFd, &go, 1);
	}
}
