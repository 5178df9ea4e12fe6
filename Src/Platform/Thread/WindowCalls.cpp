/*
 * Lets a thread have work done on the window thread and wait for it. RunOnWindowThread queues a
 * call and wakes the window thread; ServeWindowCalls runs the queued calls in order and marks each
 * done. One mutex guards the queue, the done flags and the thread id.
 */
#include "WindowCalls.hpp"
#include "ThreadGuard.hpp"
#include "../Video/Video.hpp"
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace tvl::platform
{
	namespace
	{
		struct Call
		{
			const std::function<void()>* function;
			bool done = false;
		};

		std::mutex g_mutex;
		std::condition_variable g_doneSignal;
		std::deque<Call*> g_queue;
		std::thread::id g_windowThread;
	}

	void SetWindowThread()
	{
		std::lock_guard lock(g_mutex);
		g_windowThread = std::this_thread::get_id();
	}

	bool IsWindowThread()
	{
		std::lock_guard lock(g_mutex);
		return g_windowThread == std::this_thread::get_id();
	}

	void RunOnWindowThread(const std::function<void()>& call)
	{
		if (IsWindowThread())
		{
			call();
			return;
		}
		// The queue points into this stack frame, which stays valid because the function waits for
		// done before returning.
		Call item{ &call };
		{
			std::lock_guard lock(g_mutex);
			g_queue.push_back(&item);
		}
		WakeWindowThread();
		std::unique_lock lock(g_mutex);
		g_doneSignal.wait(lock, [&] { return item.done; });
	}

	void ServeWindowCalls()
	{
		std::unique_lock lock(g_mutex);
		while (!g_queue.empty())
		{
			Call* item = g_queue.front();
			g_queue.pop_front();
			lock.unlock();
			// The caller waits for its call to be done, whatever the call did.
			RunGuarded(WindowThreadName, *item->function);
			lock.lock();
			item->done = true;
			// All waiters share this signal, so each is woken to check its own flag.
			g_doneSignal.notify_all();
		}
	}
}
