#pragma once
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>
#include <Engine/Core/ITovelNotifier.hpp>
#include <Platform/Thread/WindowCalls.hpp>

extern char** environ;

namespace tvl::test
{
	// Runs a program with its arguments (no shell) and returns its output, or nothing when it failed
	// or took longer than the limit (it is then killed). The output is read until the program ends,
	// not until the pipe closes: a process forked meanwhile (SDL's message box) may hold it open.
	inline std::optional<std::string> RunTool(std::vector<std::string> args, int timeoutMs = 20000)
	{
		int pipeFds[2];
		if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
			return std::nullopt;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
		std::vector<char*> argv;
		for (std::string& a : args)
			argv.push_back(a.data());
		argv.push_back(nullptr);
		pid_t pid = 0;
		const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		::close(pipeFds[1]);
		std::string out;
		const auto drain = [&] {
			char buffer[256];
			ssize_t n;
			while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0)
				out.append(buffer, std::size_t(n));
		};
		int status = -1;
		if (spawned == 0)
		{
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
			while (::waitpid(pid, &status, WNOHANG) == 0)
			{
				drain();
				if (std::chrono::steady_clock::now() > deadline)
				{
					::kill(pid, SIGKILL);
					::waitpid(pid, &status, 0);
					status = -1;
					break;
				}
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
			drain();
		}
		::close(pipeFds[0]);
		if (status != 0)
			return std::nullopt;
		return out;
	}

	// Whether the window is mapped and all its ancestors are: the tree lists hidden windows too, and GTK may
	// keep a closed dialog's window, unmapped, under its title.
	inline bool IsViewable(const std::string& id)
	{
		const auto info = RunTool({ "xwininfo", "-id", id });
		return info && info->find("Map State: IsViewable") != std::string::npos;
	}

	// The ids of the visible windows with exactly this title. xdotool reads GTK's titles; the window tree
	// also shows titles that are stored as UTF-8 only (SDL's boxes).
	inline std::vector<std::string> WindowsTitled(const std::string& title)
	{
		std::vector<std::string> ids;
		if (const auto found = RunTool({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }))
		{
			for (std::size_t start = 0, end; (end = found->find('\n', start)) != std::string::npos; start = end + 1)
				ids.push_back(found->substr(start, end - start));
		}
		if (const auto tree = RunTool({ "xwininfo", "-root", "-tree" }))
		{
			const std::string quoted = "\"" + title + "\":";
			for (std::size_t at = tree->find(quoted); at != std::string::npos; at = tree->find(quoted, at + 1))
			{
				const std::size_t line = tree->rfind('\n', at) + 1;
				const std::size_t id = tree->find("0x", line);
				if (id < at)
				{
					const std::string hex = tree->substr(id, tree->find(' ', id) - id);
					const std::string decimal = std::to_string(std::stoul(hex, nullptr, 16));
					if (std::find(ids.begin(), ids.end(), decimal) == ids.end() && IsViewable(hex))
						ids.push_back(decimal);
				}
			}
		}
		return ids;
	}

	// The window with this title once it is there; empty when it never comes.
	inline std::string WaitForWindow(const std::string& title)
	{
		for (int i = 0; i < 600; ++i)
		{
			const std::vector<std::string> ids = WindowsTitled(title);
			if (!ids.empty())
				return ids.front();
			std::this_thread::sleep_for(std::chrono::milliseconds(100));
		}
		return std::string();
	}

	// Whether that window is still on the screen under that title.
	inline bool IsShown(const std::string& window, const std::string& title)
	{
		const std::vector<std::string> ids = WindowsTitled(title);
		return std::find(ids.begin(), ids.end(), window) != ids.end();
	}

	// Gives the window the keyboard and types: keys ("Return", "ctrl+l") or, with a leading "=", text.
	inline bool TypeInto(const std::string& window, std::initializer_list<std::string> keys)
	{
		if (window.empty() || !RunTool({ "xdotool", "windowfocus", "--sync", window }))
			return false;
		for (const std::string& k : keys)
		{
			const bool text = !k.empty() && k[0] == '=';
			const bool ok = text ? RunTool({ "xdotool", "type", "--delay", "20", k.substr(1) }).has_value()
								 : RunTool({ "xdotool", "key", "--clearmodifiers", k }).has_value();
			if (!ok)
				return false;
			std::this_thread::sleep_for(std::chrono::milliseconds(150));
		}
		return true;
	}

	// Plays the window thread: serves the mailbox while the request runs on a thread of its own and
	// the answer is given by another.
	inline void ServeWhile(const std::function<void()>& request, const std::function<void()>& answer)
	{
		platform::SetWindowThread();
		std::atomic<bool> done{ false };
		std::thread requester([&] {
			request();
			done.store(true);
		});
		std::thread answerer(answer);
		const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
		while (!done.load() && std::chrono::steady_clock::now() < deadline)
		{
			ServiceNotifierRequest();
			std::this_thread::sleep_for(std::chrono::milliseconds(1));
		}
		answerer.join();
		if (!done.load())
			ADD_FAILURE() << "the request was never answered";
		// A request that never ends cannot be joined: the process ends with the test's timeout.
		if (done.load())
			requester.join();
		else
			requester.detach();
	}

	// Dialogs and boxes need a display; the test sets what GTK needs of the environment itself.
	inline bool PrepareDesktop()
	{
		::setenv("GSETTINGS_BACKEND", "memory", 1);
		::setenv("NO_AT_BRIDGE", "1", 1);
		const char* display = ::getenv("DISPLAY");
		return display && *display;
	}

	// A display of the process's own for the tests that type into dialogs: on the shared one, where the
	// keyboard focus and the pointer are wherever earlier tests left them, GTK sometimes took none of the
	// keys. The server ends with the process. Without Xvfb the shared display is used.
	inline bool PrepareOwnDesktop()
	{
		if (!PrepareDesktop())
			return false;
		static const bool own = [] {
			int fds[2];
			if (::pipe2(fds, O_CLOEXEC) != 0)
				return false;
			const pid_t pid = ::fork();
			if (pid == 0)
			{
				// Ends with the test process; asked politely, it takes its lock file and socket with it.
				::prctl(PR_SET_PDEATHSIG, SIGTERM);
				::dup2(fds[1], 3);
				::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x720x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
				::_exit(127);
			}
			::close(fds[1]);
			std::string number;
			char c = 0;
			// The server writes its display number once it takes connections.
			while (pid > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
				number.push_back(c);
			::close(fds[0]);
			if (number.empty())
				return false;
			::setenv("DISPLAY", (":" + number).c_str(), 1);
			return true;
		}();
		(void)own;
		return true;
	}
}
