#pragma once
#include <functional>

namespace tvl::platform
{
	// Marks the calling thread as the window thread.
	void SetWindowThread();
	bool IsWindowThread();

	// Runs the call on the window thread and returns when it has run; on the window thread itself it runs at once.
	void RunOnWindowThread(const std::function<void()>& call);

	// Runs every queued call; the window thread's message step calls it.
	void ServeWindowCalls();
}
