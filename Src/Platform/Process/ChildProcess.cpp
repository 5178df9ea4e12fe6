#include "ChildProcess.hpp"
#include "ProcessStats.hpp"
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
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

		// Everything the child does between fork and exec, prepared before the fork: from there on it makes
		// system calls only, as another thread of this process may have held any lock at the fork.
		struct Launch
		{
			const char* program = nullptr;
			char* const* argv = nullptr;
			char* const* envp = nullptr;
			pid_t parent = 0;
			// What becomes 0, 1, 2, 3, ... in the child.
			std::vector<int> descriptors;
			int workingFolder = -1;
			// Takes the errno of a start that failed; closed by a successful exec.
			int report = -1;
			int openMax = 1024;
		};

		[[noreturn]] void Fail(int report)
		{
			const int error = errno;
			while (::write(report, &error, sizeof error) < 0 && errno == EINTR)
			{
			}
			::_exit(127);
		}

		// Closes every descriptor from first on but one.
		void CloseFrom(int first, int except, int openMax)
		{
			if (except >= first)
			{
				if (except > first && ::close_range(unsigned(first), unsigned(except - 1), 0) != 0)
					for (int fd = first; fd < except; ++fd)
						::close(fd);
				first = except + 1;
			}
			if (::close_range(unsigned(first), ~0U, 0) != 0)
				for (int fd = first; fd < openMax; ++fd)
					::close(fd);
		}

		[[noreturn]] void StartChild(const Launch& launch)
		{
			int report = launch.report;
			// Ended with this process: a program it started must not go on working for nobody. A parent that
			// ended before the call is seen in the parent's number.
			::prctl(PR_SET_PDEATHSIG, SIGKILL);
			if (::getppid() != launch.parent)
				::_exit(127);

			// Each descriptor it keeps is moved above the numbers it is to have, then put in its place.
			const int high = int(launch.descriptors.size());
			int moved[64];
			const std::size_t count = std::min<std::size_t>(launch.descriptors.size(), 64);
			for (std::size_t i = 0; i < count; ++i)
			{
				moved[i] = ::fcntl(launch.descriptors[i], F_DUPFD_CLOEXEC, high);
				if (moved[i] < 0)
					Fail(report);
			}
			int folder = -1;
			if (launch.workingFolder >= 0 && (folder = ::fcntl(launch.workingFolder, F_DUPFD_CLOEXEC, high)) < 0)
				Fail(report);
			if ((report = ::fcntl(report, F_DUPFD_CLOEXEC, high)) < 0)
				::_exit(127);
			for (std::size_t i = 0; i < count; ++i)
			{
				if (::dup2(moved[i], int(i)) < 0)
					Fail(report);
			}
			if (folder >= 0 && ::fchdir(folder) != 0)
				Fail(report);
			CloseFrom(high, report, launch.openMax);

			// It starts with the default signal handling and mask, whatever this process has set.
			struct sigaction defaults{};
			defaults.sa_handler = SIG_DFL;
			for (int signal = 1; signal < NSIG; ++signal)
				::sigaction(signal, &defaults, nullptr);
			sigset_t none;
			sigemptyset(&none);
			::sigprocmask(SIG_SETMASK, &none, nullptr);
			::execve(launch.program, launch.argv, launch.envp);
			Fail(report);
		}

		bool Exited(pid_t pid)
		{
			siginfo_t info{};
			return ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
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

	ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input, const std::vector<std::string>& environment,
		std::size_t outputLimit)
	{
		ProgramOptions options;
		options.environment = environment;
		options.outputLimit = outputLimit;
		return RunProgram(arguments, input, options);
	}

	namespace
	{
		// Starts the program with these descriptors as 0, 1, 2, ...; its pid, or -1 with error set.
		pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const std::vector<int>& descriptors,
			int workingFolder, int& error)
		{
			Pipe report;
			if (arguments.empty() || descriptors.size() > 64)
			{
				error = EINVAL;
				return -1;
			}
			if (!report.open())
			{
				error = errno;
				return -1;
			}
			std::vector<std::string> args = arguments;
			std::vector<std::string> env = Environment(environment);
			std::vector<char*> argv = Pointers(args), envp = Pointers(env);
			Launch launch;
			launch.program = args[0].c_str();
			launch.argv = argv.data();
			launch.envp = envp.data();
			launch.parent = ::getpid();
			launch.descriptors = descriptors;
			launch.workingFolder = workingFolder;
			launch.report = report.write;
			rlimit files{};
			if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
				launch.openMax = int(std::min<rlim_t>(files.rlim_cur, 1 << 20));

			// No handler of this process runs in the child before it has put the defaults in place.
			sigset_t all, previous;
			sigfillset(&all);
			pthread_sigmask(SIG_SETMASK, &all, &previous);
			const pid_t pid = ::fork();
			if (pid == 0)
				StartChild(launch);
			const int forkError = errno;
			pthread_sigmask(SIG_SETMASK, &previous, nullptr);
			report.closeWrite();
			if (pid < 0)
			{
				error = forkError;
				return -1;
			}
			int startError = 0;
			ssize_t got;
			while ((got = ::read(report.read, &startError, sizeof startError)) < 0 && errno == EINTR)
			{
			}
			if (got == ssize_t(sizeof startError))
			{
				int status = 0;
				while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
				{
				}
				error = startError;
				return -1;
			}
			return pid;
		}
	}

	pid_t StartProgram(const std::vector<std::string>& arguments, const std::vector<int>& descriptors, int& error)
	{
		return Spawn(arguments, {}, descriptors, -1, error);
	}

	ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input, const ProgramOptions& options)
	{
		ProgramRun run;
		Pipe in, out, err;
		if (arguments.empty() || options.descriptors.size() > 61 || !in.open() || !out.open() || !err.open())
		{
			run.startError = arguments.empty() || options.descriptors.size() > 61 ? EINVAL : errno;
			return run;
		}
		std::vector<int> descriptors = { in.read, out.write, err.write };
		descriptors.insert(descriptors.end(), options.descriptors.begin(), options.descriptors.end());
		const pid_t pid = Spawn(arguments, options.environment, descriptors, options.workingFolder, run.startError);
		in.closeRead();
		out.closeWrite();
		err.closeWrite();
		if (pid < 0)
			return run;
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

		// Progress is what comes through the pipes and what the kernel counts of the child's reads and writes.
		const auto limit = options.stallLimit;
		const int tick = limit.count() > 0 ? int(std::clamp<long long>(limit.count() / 4, 10, 250)) : -1;
		auto lastProgress = std::chrono::steady_clock::now();
		unsigned long long counted = 0;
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
			const int ready = ::poll(fds, n, tick);
			if (ready < 0 && errno != EINTR)
				break;
			bool moved = false;
			for (nfds_t i = 0; ready > 0 && i < n; ++i)
			{
				if (fds[i].revents == 0)
					continue;
				if (owners[i] == &in.write)
				{
					const ssize_t w = ::write(in.write, input.data() + written, input.size() - written);
					if (w > 0)
					{
						written += std::size_t(w);
						moved = true;
					}
					if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size())
						in.closeWrite();
					continue;
				}
				const ssize_t r = ::read(*owners[i], buffer, sizeof buffer);
				if (r > 0)
				{
					Keep(owners[i] == &out.read ? run.output : run.errors, buffer, std::size_t(r), options.outputLimit);
					moved = true;
				}
				else if (r == 0 || (errno != EINTR && errno != EAGAIN))
				{
					::close(*owners[i]);
					*owners[i] = -1;
				}
			}
			if (tick < 0)
				continue;
			const auto now = std::chrono::steady_clock::now();
			if (const unsigned long long io = InputOutputOf(pid); io != counted)
			{
				counted = io;
				moved = true;
			}
			if (moved)
			{
				lastProgress = now;
				continue;
			}
			// A program that has ended is not waited for on pipes that something it started still holds.
			if (Exited(pid))
			{
				for (Pipe* p : { &out, &err })
				{
					ssize_t r = 0;
					if (p->read >= 0 && ::fcntl(p->read, F_SETFL, O_NONBLOCK) == 0)
						while ((r = ::read(p->read, buffer, sizeof buffer)) > 0)
							Keep(p == &out ? run.output : run.errors, buffer, std::size_t(r), options.outputLimit);
				}
				break;
			}
			if (now - lastProgress >= limit)
			{
				::kill(pid, SIGKILL);
				run.stalled = true;
				break;
			}
		}
		in.closeWrite();
		out.closeRead();
		err.closeRead();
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
