#pragma once
// What the benchmarks against a peer share: a run of the peer's command line tool, timed with the CPU its
// process used, and the median of the rounds.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace peerbench
{
	struct Run
	{
		bool ok = false;    // started, and exited with status 0
		double wall = 0;    // seconds from the start to the exit
		double cpu = 0;     // user and system seconds of the tool's process
	};

	inline double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

	// The tool by its name on PATH, with these arguments, in this process's environment.
	inline Run RunTool(std::vector<std::string> args)
	{
		std::vector<char*> argv;
		for (std::string& a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		Run run;
		const auto start = std::chrono::steady_clock::now();
		pid_t pid = 0;
		if (args.empty() || posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
			return run;
		int status = 0;
		rusage usage{};
		run.ok = wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
		run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		run.cpu = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
		return run;
	}

	inline double Median(std::vector<double> v)
	{
		if (v.empty())
			return 0;
		std::sort(v.begin(), v.end());
		const std::size_t n = v.size();
		return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
	}
}
