#pragma once

namespace tvl
{
	// The process's life on the window thread; 0 after a normal shut-down, -1 when start-up failed or an
	// exception left the application's Main or another of the engine's threads.
	int WinMain();

	// The engine's handling of an exception that left a thread: one Error line naming the thread, the
	// exception's type and its what() (to stderr when the log takes no line), and the frame loop ends.
	void LogEscapedException(const char* thread, const char* type, const char* what) noexcept;

	// One step of the window thread's message pump: 2 when the queue was empty, 0 on the quit
	// message, 1 when a message was dispatched.
	int PumpMessages();

	// Shut-down's last pumping: calls the pump until it gives the quit message, logging "." for every
	// other result, at most 16 times. Returns the number of calls that were not the quit message.
	int PumpUntilQuit(int (*pump)());
}

// The application's frame loop, run on the main thread.
void Main();
