#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <Engine/Core/TovelEngine.hpp>
#include <Platform/Thread/WindowCalls.hpp>
#include <Platform/Video/Video.hpp>
#include "DesktopTestSupport.hpp"

using namespace tvl;

namespace
{
	using Clock = std::chrono::steady_clock;

	// The window thread waits between its turns; a window call or a wake from another thread ends the wait
	// long before its timeout, and the wake itself is no message.
	TEST(WindowThreadWait, CallsAndWakesEndTheWaitAtOnce)
	{
		if (!test::PrepareDesktop())
			GTEST_SKIP() << "needs a display";
		TovelEngine engine;
		platform::SetWindowThread();
		ASSERT_TRUE(platform::InitVideo());
		SDL_Window* window = platform::CreateMainWindow("wait", 0, 0, 64, 64, true, false);
		ASSERT_NE(window, nullptr);
		const auto drain = [] {
			platform::Message message;
			while (platform::PeekMessage(message) == platform::PeekResult::Message)
			{
			}
		};
		drain();

		constexpr int Timeout = 60000;
		constexpr auto Soon = std::chrono::seconds(20);
		bool ran = false;
		std::thread caller([&] { platform::RunOnWindowThread([&] { ran = true; }); });
		Clock::time_point start = Clock::now();
		while (!ran && Clock::now() - start < Soon)
		{
			platform::WaitForWindowWork(Timeout);
			platform::ServeWindowCalls();
		}
		caller.join();
		EXPECT_TRUE(ran);
		EXPECT_LT(Clock::now() - start, Soon) << "the call woke the wait";

		drain();
		std::thread waker([] {
			std::this_thread::sleep_for(std::chrono::milliseconds(20));
			platform::WakeWindowThread();
		});
		start = Clock::now();
		platform::WaitForWindowWork(Timeout);
		EXPECT_LT(Clock::now() - start, Soon) << "the wake ended the wait";
		waker.join();
		platform::Message message;
		EXPECT_EQ(platform::PeekMessage(message), platform::PeekResult::Empty) << "a wake is no message";

		platform::DestroyWindow(window);
		platform::QuitVideo();
	}
}
