#pragma once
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
		std::string output;
		std::string errors;
	};

	// The program of this name on PATH (a name with "/" is taken as it is), or empty when there is none
	// that this process may run.
	std::string FindProgram(const std::string& name);

	// Runs a program with this argument vector (the program's path first; no shell), gives it the input on
	// its standard input (a pipe, closed once written) and waits for it to end, keeping up to outputLimit
	// bytes of its standard output and error (the rest is read and dropped). It inherits the environment
	// with the given "NAME=value" entries put over it, and no descriptor of this process but the three.
	ProgramRun RunProgram(const std::vector<std::string>& arguments, const std::string& input,
		const std::vector<std::string>& environment = {}, std::size_t outputLimit = std::size_t(64) << 20);
}
