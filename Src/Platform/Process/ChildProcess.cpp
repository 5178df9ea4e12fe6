#include "ChildProcess.hpp"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace tvl::platform
{
	namespace
	{
		struct Pipe
		{
			int read = -1;
			int write = -1;
			bool open()
			{
				int fds[2];
				if (::pipe2(fds, O_CLOEXEC) != 0)
					return false;
				read = fds[0];
				write = fds[1];
				return true;
			}
			void closeRead()
			{
				if (read >= 0)
					::close(read);
				read = -1;
			}
			void closeWrite()
			{
				if (write >= 0)
					::close(write);
				write = -1;
			}
			~Pipe()
			{
				closeRead();
				closeWrite();
			}
		};

		// The environment with the overrides put in place of the entries of the same names.
		std::vector<std::string> Environment(const std::vector<std::string>& overrides)
		{
			std::vector<std::string> out;
			for (char** e = environ; e && *e; ++e)
			{
				const std::string entry = *e;
				const std::string name = entry.substr(0, entry.find('='));
				bool replaced = false;
				for (const std::string& o : overrides)
					replaced = replaced || o.compare(0, name.size() + 1, name + "=") == 0;
				if (!replaced)
					out.push_back(entry);
			}
			out.insert(out.end(), overrides.begin(), overrides.end());
			return out;
		}

		std::vector<char*> Pointers(std::vector<std::string>& strings)
		{
			std::vector<char*> out;
			for (std::string& s : strings)
				out.push_back(s.data());
			out.push_back(nullptr);
			return out;
		}

		void Keep(std::string& into, const char* data, std::size_t size, std::size_t limit)
		{
			if (into.size() < limit)
				into.append(data, std::min(size, limit - into.size()));
		}
	}

	std::string FindProgram(const std::string& name)
	{
		const auto runnable = [](const std::string& path) {
			struct stat st;
			return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
		};
		if (name.empty())
			return {};
		if (name.find('/') != std::string::npos)
			return runnable(name) ? name : std::string();
		const char* path = std::getenv("PATH");
		const std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
		std::size_t start = 0;
		while (start <= folders.size())
		{
			const std::size_t colon = folders.find(':', start);
			const std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
			// An empty entry would be the current folder: never searched.
			if (!folder.empty() && folder[0] == '/' && runnable(folder + "/" + name))
				return folder + "/" + name;
			if (colon == std::string::npos)
				break;
			start = colon + 1;
		}
		return {};
	}

	ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
		const std::vector<std::string>& environment, std::size_t outputLimit)
	{
		ProgramRun run;
		Pipe in, out, err;
		if (arguments.empty() || !in.open() || !out.open() || !err.open())
		{
			run.startError = arguments.empty() ? EINVAL : errno;
			return run;
		}
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, in.read, 0);
		posix_spawn_file_actions_adddup2(&actions, out.write, 1);
		posix_spawn_file_actions_adddup2(&actions, err.write, 2);
		posix_spawn_file_actions_addclosefrom_np(&actions, 3);
		// The child starts with the default signal handling and mask, whatever this process has set.
		posix_spawnattr_t attributes;
		posix_spawnattr_init(&attributes);
		sigset_t all, none;
		sigfillset(&all);
		sigemptyset(&none);
		posix_spawnattr_setsigdefault(&attributes, &all);
		posix_spawnattr_setsigmask(&attributes, &none);
		posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

		std::vector<std::string> args = arguments;
		std::vector<std::string> env = Environment(environment);
		std::vector<char*> argv = Pointers(args), envp = Pointers(env);
		pid_t pid = 0;
		const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, &attributes, argv.data(), envp.data());
		posix_spawn_file_actions_destroy(&actions);
		posix_spawnattr_destroy(&attributes);
		in.closeRead();
		out.closeWrite();
		err.closeWrite();
		if (spawned != 0)
		{
			run.startError = spawned;
			return run;
		}
		run.started = true;

		// A child that ends before it has read its input makes the write fail with EPIPE; the signal that
		// comes with it is held for this thread and taken back, so the process is not ended by it.
		sigset_t pipeSignal, previous;
		sigemptyset(&pipeSignal);
		sigaddset(&pipeSignal, SIGPIPE);
		pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
		::fcntl(in.write, F_SETFL, O_NONBLOCK);
		std::size_t written = 0;
		if (input.empty())
			in.closeWrite();
		char buffer[65536];
		while (out.read >= 0 || err.read >= 0)
		{
			pollfd fds[3];
			nfds_t n = 0;
			int* owners[3];
			for (Pipe* p : { &out, &err })
			{
				if (p->read >= 0)
				{
					fds[n] = { p->read, POLLIN, 0 };
					owners[n++] = &p->read;
				}
			}
			if (in.write >= 0)
			{
				fds[n] = { in.write, POLLOUT, 0 };
				owners[n++] = &in.write;
			}
			if (::poll(fds, n, -1) < 0)
			{
				if (errno == EINTR)
					continue;
				break;
			}
			for (nfds_t i = 0; i < n; ++i)
			{
				if (fds[i].revents == 0)
					continue;
				if (owners[i] == &in.write)
				{
					const ssize_t w = ::write(in.write, input.data() + written, input.size() - written);
					if (w > 0)
						written += std::size_t(w);
					if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
						in.closeWrite();
					continue;
				}
				const ssize_t r = ::read(*owners[i], buffer, sizeof buffer);
				if (r > 0)
					Keep(owners[i] == &out.read ? run.output : run.errors, buffer, std::size_t(r), outputLimit);
				else if (r == 0 || (errno != EINTR && errno != EAGAIN))
				{
					::close(*owners[i]);
					*owners[i] = -1;
				}
			}
		}
		in.closeWrite();
		const timespec now{ 0, 0 };
		while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE)
		{
		}
		pthread_sigmask(SIG_SETMASK, &previous, nullptr);

		int status = 0;
		pid_t done;
		do
			done = ::waitpid(pid, &status, 0);
		while (done < 0 && errno == EINTR);
		if (done == pid && WIFEXITED(status))
			run.exitCode = WEXITSTATUS(status);
		return run;
	}
}
