#pragma once
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// What tests see of the processes the engine starts, through /proc.
namespace tvl::test
{
	// The names in a folder, sorted ("." and ".." left out); empty when it cannot be read.
	inline std::vector<std::string> Listing(const std::string& folder)
	{
		std::vector<std::string> names;
		if (DIR* dir = ::opendir(folder.c_str()))
		{
			while (const dirent* d = ::readdir(dir))
				if (std::string(d->d_name) != "." && std::string(d->d_name) != "..")
					names.emplace_back(d->d_name);
			::closedir(dir);
		}
		std::sort(names.begin(), names.end());
		return names;
	}

	// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...) and the parent, or 0 when there is no such process.
	inline char ProcessState(pid_t pid, pid_t* parent = nullptr)
	{
		std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
		std::string line;
		std::getline(stat, line);
		const std::size_t close = line.rfind(')');
		char state = 0;
		int ppid = 0;
		if (close == std::string::npos || std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) != 2)
			return 0;
		if (parent)
			*parent = pid_t(ppid);
		return state;
	}

	// A running process whose parent is this one, or 0.
	inline pid_t ChildOfThisProcess()
	{
		for (const std::string& name : Listing("/proc"))
		{
			if (name.find_first_not_of("0123456789") != std::string::npos)
				continue;
			pid_t parent = 0;
			const char state = ProcessState(pid_t(std::stoi(name)), &parent);
			if (parent == ::getpid() && state != 0 && state != 'Z')
				return pid_t(std::stoi(name));
		}
		return 0;
	}

	// Whether the process is gone: ended and reaped, or ended and waiting for a parent that is not its own.
	inline bool Ended(pid_t pid)
	{
		if (::kill(pid, 0) != 0)
			return errno == ESRCH;
		const char state = ProcessState(pid);
		return state == 0 || state == 'Z';
	}

	// Whether the condition came true within the bound, looked at every 20 ms.
	template <typename Condition>
	bool Within(std::chrono::milliseconds bound, Condition condition)
	{
		const auto end = std::chrono::steady_clock::now() + bound;
		while (!condition())
		{
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
		}
		return true;
	}
}
