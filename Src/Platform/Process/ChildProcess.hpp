#pragma once
#include <sys/types.h>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tvl::platform
{
	struct ProgramRun
	{
		// False when the program could not be started; startError says why.
		bool started = false;
		int startError = 0;
		// The exit status, or -1 when it ended by a signal.
		int exitCode = -1;
		// Ended here after it made no progress for the stall limit.
		bool stalled = false;
		std::string output;
		std::string errors;
	};

	struct ProgramOptions
	{
		// "NAME=value" entries put over the inherited environment.
		std::vector<std::string> environment;
		// Bytes of its standard output and of its error kept; the rest is read and dropped.
		std::size_t outputLimit = std::size_t(64) << 20;
		// Descriptors of this process the program gets as 3, 4, ... in this order.
		std::vector<int> descriptors;
		// The folder it starts in, as a descriptor; -1 for this process's current folder.
		int workingFolder = -1;
		// A program that writes nothing to its pipes, reads nothing from its input and neither reads nor writes
		// anything else for this long is ended; zero waits however long it takes.
		std::chrono::milliseconds stallLimit{ 0 };
	};

	// The program of this name on PATH (a name with "/" is taken as it is), or empty when there is none
	// that this process may run.
	std::string FindProgram(const std::string& name);

	// Runs a program with this argument vector (the program's path first; no shell), gives it the input on
	// its standard input (a pipe, closed once written) and waits for it to end. It inherits the environment
	// with the given entries put over it, and no descriptor of this process but the three standard ones
	// (its pipes) and those the options hand it. It is ended when this process ends.
	ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input, const ProgramOptions& options);

	ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
		const std::vector<std::string>& environment = {}, std::size_t outputLimit = std::size_t(64) << 20);

	// Starts a program with this argument vector (no shell) and the inherited environment, and leaves it
	// running: it gets these descriptors of this process as 0, 1, 2, ... in this order and no other, and is
	// ended when this process ends. Its process id, which the caller waits for, or -1 with error set (the
	// exec's own where the program could not be run).
	pid_t StartProgram(const std::vector<std::string>& arguments, const std::vector<int>& descriptors, int& error);
}
