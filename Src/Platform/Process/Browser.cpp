/*
 * Hands a web URL to a replacement opener if one is set, otherwise to a spawned xdg-open that is
 * polled until it ends or the wait runs out.
 */
#include "Browser.hpp"
#include <spawn.h>
#include <sys/wait.h>
#include <chrono>
#include <mutex>
#include <thread>

extern char** environ;

namespace tvl::platform
{
	namespace
	{
		std::mutex g_openerMutex;
		std::function<bool(const std::string&)> g_opener;

		bool SpawnOpener(const std::string& url, int waitMs)
		{
			char program[] = "xdg-open";
			// argv takes writable pointers, so the URL is copied into a string of its own.
			std::string argument = url;
			char* argv[] = { program, argument.data(), nullptr };
			// The opener and the browser it starts get none of the engine's descriptors but the standard three.
			posix_spawn_file_actions_t actions;
			posix_spawn_file_actions_init(&actions);
			posix_spawn_file_actions_addclosefrom_np(&actions, 3);
			pid_t pid = 0;
			const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
			posix_spawn_file_actions_destroy(&actions);
			if (spawned != 0)
				return false;
			const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
			for (;;)
			{
				int status = 0;
				const pid_t done = waitpid(pid, &status, WNOHANG);
				if (done == pid)
					return WIFEXITED(status) && WEXITSTATUS(status) == 0;
				if (done < 0)
					return false;
				// Tested after waitpid, so even a waitMs of 0 checks the child once. With 25 the
				// checks fall at about 0, 10, 20 and 30 ms.
				if (std::chrono::steady_clock::now() >= deadline)
					break;
				std::this_thread::sleep_for(std::chrono::milliseconds(10));
			}
			// Still starting the browser: it is collected when it ends, so no zombie stays behind.
			std::thread([pid] {
				int status = 0;
				waitpid(pid, &status, 0);
			}).detach();
			// True here means only that the opener had not failed by the deadline.
			return true;
		}
	}

	bool IsWebURL(const std::string& url)
	{
		return url.rfind("http://", 0) == 0 || url.rfind("https://", 0) == 0;
	}

	bool OpenInBrowser(const std::string& url, int waitMs)
	{
		if (!IsWebURL(url))
			return false;
		{
			std::lock_guard lock(g_openerMutex);
			// Runs with the mutex held, so the opener must not call OpenInBrowser or
			// SetBrowserOpenerForTesting, which lock it again.
			if (g_opener)
				return g_opener(url);
		}
		return SpawnOpener(url, waitMs);
	}

	void SetBrowserOpenerForTesting(std::function<bool(const std::string& url)> opener)
	{
		std::lock_guard lock(g_openerMutex);
		g_opener = std::move(opener);
	}
}
