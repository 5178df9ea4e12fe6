// Time from exec to the first presented frame, and resident memory then: the engine's start-up (StartupEngine)
// against a bare SDL2 + OpenGL program opening a 1024x640 window and presenting one frame (StartupBare).
// The two run alternately, PAIRS times (default 11); the medians of both, their ratios, the engine's median time
// per start-up step and, from one run of each, the resident memory by library and mapping are printed.
// Usage (from the program's folder, under a display): StartupBench [PAIRS]
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "StartupReport.hpp"

namespace
{
	struct Run
	{
		bool ok = false;
		double ms = 0;   // exec to the first presented frame
		long rssKiB = 0; // at that frame
		std::vector<std::pair<std::string, double>> steps; // each mark, ms from exec
		std::map<std::string, long> rssByMapping;           // KiB, one entry per file or kind of anonymous memory
	};

	// "[heap]", "[anon]", a library's file name; mappings under 1 MiB together as "(others)".
	std::map<std::string, long> ReadSmaps(pid_t pid)
	{
		std::map<std::string, long> rss;
		std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
		std::string line, current = "[anon]";
		while (std::getline(in, line))
		{
			if (!line.empty() && std::isxdigit((unsigned char)line[0]) && line.find('-') < 16)
			{
				std::istringstream fields(line);
				std::string range, perms, offset, dev, inode, path;
				fields >> range >> perms >> offset >> dev >> inode;
				std::getline(fields >> std::ws, path);
				if (path.empty())
					current = "[anon]";
				else if (path[0] == '/')
					current = path.substr(path.rfind('/') + 1);
				else
					current = path;
			}
			else if (line.rfind("Rss:", 0) == 0)
				rss[current] += std::atol(line.c_str() + 4);
		}
		return rss;
	}

	Run Launch(const char* program, bool readMap)
	{
		Run run;
		int sv[2];
		if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
			return run;
		const unsigned long long start = startup::Now();
		const pid_t pid = fork();
		if (pid == 0)
		{
			dup2(sv[1], startup::ReportFd); // dup2 clears close-on-exec
			const int null = open("/dev/null", O_RDWR);
			dup2(null, 0);
			dup2(null, 1);
			dup2(null, 2);
			execl(program, program, (char*)nullptr);
			_exit(127);
		}
		close(sv[1]);
		if (pid < 0)
		{
			close(sv[0]);
			return run;
		}
		std::string text;
		char buffer[4096];
		while (text.find("end\n") == std::string::npos)
		{
			const ssize_t n = read(sv[0], buffer, sizeof buffer);
			if (n <= 0)
				break;
			text.append(buffer, std::size_t(n));
		}
		if (text.find("end\n") != std::string::npos)
		{
			std::istringstream lines(text);
			std::string kind;
			while (lines >> kind)
			{
				if (kind == "mark")
				{
					unsigned long long ns = 0;
					std::string step;
					lines >> ns;
					std::getline(lines >> std::ws, step);
					run.steps.emplace_back(step, (double(ns) - double(start)) / 1e6);
				}
				else if (kind == "frame")
				{
					unsigned long long ns = 0;
					lines >> ns;
					run.ms = (double(ns) - double(start)) / 1e6;
				}
				else if (kind == "rss")
					lines >> run.rssKiB;
			}
			run.ok = run.ms > 0 && run.rssKiB > 0;
			if (readMap)
				run.rssByMapping = ReadSmaps(pid);
		}
		(void)!write(sv[0], "g", 1);
		close(sv[0]);
		int status = 0;
		waitpid(pid, &status, 0);
		return run;
	}

	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		const std::size_t n = v.size();
		return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
	}

	void PrintMemory(const char* side, const Run& run)
	{
		std::vector<std::pair<long, std::string>> rows;
		long total = 0, others = 0;
		for (const auto& [name, kib] : run.rssByMapping)
		{
			total += kib;
			if (kib >= 1024)
				rows.emplace_back(kib, name);
			else
				others += kib;
		}
		std::sort(rows.rbegin(), rows.rend());
		std::printf("%s resident memory at the first frame: %.1f MB in %zu mappings by name\n", side, total / 1024.0, run.rssByMapping.size());
		for (const auto& [kib, name] : rows)
			std::printf("  %8.1f MB  %s\n", kib / 1024.0, name.c_str());
		std::printf("  %8.1f MB  (each under 1 MB)\n", others / 1024.0);
	}
}

int main(int argc, char** argv)
{
	const int pairs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
	const char* engineProgram = "./StartupEngine";
	const char* bareProgram = "./StartupBare";
	std::vector<Run> engine, bare;
	for (int i = 0; i < pairs; ++i)
	{
		// The order alternates, so that neither side always runs first (and finds the files cached).
		const bool map = i == pairs / 2;
		if (i % 2)
		{
			bare.push_back(Launch(bareProgram, map));
			engine.push_back(Launch(engineProgram, map));
		}
		else
		{
			engine.push_back(Launch(engineProgram, map));
			bare.push_back(Launch(bareProgram, map));
		}
		if (!engine.back().ok || !bare.back().ok)
		{
			std::fprintf(stderr, "a start-up program did not report (%s)\n", engine.back().ok ? bareProgram : engineProgram);
			return 1;
		}
	}
	std::vector<double> em, bm, er, br;
	for (const Run& r : engine)
	{
		em.push_back(r.ms);
		er.push_back(r.rssKiB / 1024.0);
	}
	for (const Run& r : bare)
	{
		bm.push_back(r.ms);
		br.push_back(r.rssKiB / 1024.0);
	}
	std::printf("start-up to the first presented frame (1024x640), medians of %d alternating pairs\n", pairs);
	std::printf("  time:     engine %7.1f ms (%.1f-%.1f)  bare %7.1f ms (%.1f-%.1f)  ratio %.2f\n", Median(em),
		*std::min_element(em.begin(), em.end()), *std::max_element(em.begin(), em.end()), Median(bm),
		*std::min_element(bm.begin(), bm.end()), *std::max_element(bm.begin(), bm.end()), Median(em) / Median(bm));
	std::printf("  resident: engine %7.1f MB  bare %7.1f MB  ratio %.2f\n", Median(er), Median(br), Median(er) / Median(br));

	// Each step's median duration, from the mark before it (exec for the first).
	for (const auto* side : { &engine, &bare })
	{
		std::printf("%s start-up steps, median ms (ending at, from exec):\n", side == &engine ? "engine" : "bare");
		const std::vector<std::pair<std::string, double>>& names = side->front().steps;
		for (std::size_t k = 0; k <= names.size(); ++k)
		{
			std::vector<double> took, at;
			for (const Run& r : *side)
			{
				if (r.steps.size() != names.size())
					continue;
				const double end = k < names.size() ? r.steps[k].second : r.ms;
				const double begin = k ? r.steps[k - 1].second : 0.0;
				took.push_back(end - begin);
				at.push_back(end);
			}
			if (!took.empty())
				std::printf("  %8.1f  (%7.1f)  %s\n", Median(took), Median(at), k < names.size() ? names[k].first.c_str() : "first frame");
		}
	}
	PrintMemory("engine", engine[std::size_t(pairs / 2)]);
	PrintMemory("bare", bare[std::size_t(pairs / 2)]);
	std::FILE* load = std::fopen("/proc/loadavg", "r");
	char text[64] = {};
	if (load)
	{
		(void)!std::fgets(text, sizeof text, load);
		std::fclose(load);
	}
	std::printf("load average at the end: %s", text);
	return 0;
}
