/*
 * Checks the one-slot mailbox through which one thread posts a request code and another thread
 * answers it. The poster calls request and then polls tryGetResult; the serving side polls
 * getRequest, where 0 means that nothing is pending, and hands its answer to complete. Tests that
 * need to look at a request still pending hold the server thread back until they call start. The
 * unknown codes are answered on the test's own thread instead, by the engine's service function.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>
#include <Engine/Core/CNotifier.hpp>
#include <Engine/Core/TovelEngine.hpp>

using namespace tvl;
using namespace std::chrono_literals;

namespace
{
	// A window thread of its own: serves the mailbox until stopped, recording each code it served.
	class Server
	{
	public:
		explicit Server(ITovelNotifier& notifier) : m_notifier(notifier) {}
		// Joins the thread before the members it uses go away. The tests declare the notifier
		// before the server, so the thread has also ended by the time the notifier is destroyed.
		~Server() { stop(); }

		void start()
		{
			m_thread = std::thread([this] {
				while (!m_stop.load())
				{
					if (const int32 code = m_notifier.getRequest())
					{
						{
							// The code is recorded before complete is called, so a requester that
							// has seen the answer also finds its code in served().
							std::lock_guard lock(m_mutex);
							m_served.push_back(code);
						}
						std::this_thread::sleep_for(2ms);
						// A message box answers with its button; everything else with 0.
						m_notifier.complete(code == int32(NotifierRequest::MessageBox) ? 6 : 0);
					}
					std::this_thread::sleep_for(1ms);
				}
			});
		}

		void stop()
		{
			m_stop.store(true);
			if (m_thread.joinable())
				m_thread.join();
		}

		std::vector<int32> served()
		{
			std::lock_guard lock(m_mutex);
			return m_served;
		}

	private:
		ITovelNotifier& m_notifier;
		std::thread m_thread;
		std::atomic<bool> m_stop{ false };
		std::mutex m_mutex;
		std::vector<int32> m_served;
	};

	// Needs a server that is running, as the loop ends only with a result. The condition tests the
	// optional and not the number in it, so an answer of 0 counts as a result.
	int32 Wait(ITovelNotifier& notifier)
	{
		for (;;)
		{
			if (const auto result = notifier.tryGetResult())
				return *result;
			std::this_thread::sleep_for(1ms);
		}
	}
}

TEST(Notifier, ResultIsEmptyUntilServedThenTheServersAnswer)
{
	CNotifier notifier;
	Server server(notifier);
	notifier.request(int32(NotifierRequest::MessageBox));
	std::this_thread::sleep_for(20ms);
	EXPECT_FALSE(notifier.tryGetResult().has_value());
	EXPECT_EQ(notifier.getRequest(), int32(NotifierRequest::MessageBox));
	server.start();
	EXPECT_EQ(Wait(notifier), 6);
	EXPECT_EQ(notifier.getRequest(), 0);
	// The result stays readable until the next request.
	EXPECT_EQ(notifier.tryGetResult().value_or(-1), 6);
	// The new request must drop the old answer: Wait has to return this request's 0 and not the 6
	// still readable a line earlier.
	notifier.request(int32(NotifierRequest::FolderDialog));
	EXPECT_EQ(Wait(notifier), 0);
	EXPECT_EQ(server.served(), (std::vector<int32>{ 8, 5 }));
}

TEST(Notifier, UnknownCodeIsCompletedWithZero)
{
	// The engine's own window-thread service answers; the earlier answer (6) must not linger.
	TovelEngine engine;
	ITovelNotifier& notifier = *TovelEngine::GetNotifier();
	for (const int32 code : { 9, 100, -1 })
	{
		notifier.request(int32(NotifierRequest::MessageBox));
		notifier.getRequest();
		notifier.complete(6);
		ASSERT_EQ(notifier.tryGetResult().value_or(-1), 6);
		notifier.request(code);
		EXPECT_FALSE(notifier.tryGetResult().has_value()) << code;
		ServiceNotifierRequest();
		EXPECT_EQ(notifier.tryGetResult().value_or(-1), 0) << code;
		EXPECT_EQ(notifier.getRequest(), 0) << code;
	}
}

TEST(Notifier, RequestAfterAnUnwaitedHideSplashWaitsForTheSlot)
{
	CNotifier notifier;
	Server server(notifier);
	// The first frame posts HideSplash and does not wait for it.
	notifier.request(int32(NotifierRequest::HideSplash));
	std::atomic<bool> posted{ false };
	// The request blocks while HideSplash holds the slot. Made on the test's own thread, it would
	// never come back to reach server.start().
	std::thread requester([&] {
		notifier.request(int32(NotifierRequest::MessageBox));
		posted.store(true);
	});
	std::this_thread::sleep_for(30ms);
	EXPECT_FALSE(posted.load()) << "the second request must not overwrite the pending one";
	server.start();
	requester.join();
	EXPECT_EQ(Wait(notifier), 6);
	EXPECT_EQ(server.served(), (std::vector<int32>{ 1, 8 }));
}

TEST(Notifier, ManyRoundTripsAcrossTwoThreads)
{
	CNotifier notifier;
	Server server(notifier);
	server.start();
	for (int i = 0; i < 50; ++i)
	{
		// The expected answer changes with each round, so one left over from the round before
		// would show.
		const int32 code = (i % 2) ? int32(NotifierRequest::MessageBox) : int32(NotifierRequest::ColorDialog);
		notifier.request(code);
		EXPECT_EQ(Wait(notifier), code == 8 ? 6 : 0);
	}
	EXPECT_EQ(server.served().size(), 50u);
}
