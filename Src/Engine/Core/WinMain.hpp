#pragma once

namespace tvl
{
	// The process's life on the window thread; 0 after a normal shut-down, -1 when start-up failed.
	int WinMain();

	// One step of the window thread's message pump: 2 when the queue was empty, 0 on the quit
	// message, 1 when a message was dispatched.
	int PumpMessages();

	// Shut-down's last pumping: calls the pump until it gives the quit message, logging "." for every
	// other result, at most 16 times. Returns the number of calls that were not the quit message.
	int PumpUntilQuit(int (*pump)());
}

// The application's frame loop, run on the main thread.
void Main();
