#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <Engine/Core/TovelEngine.hpp>
#include <Platform/Thread/WindowCalls.hpp>
#include <Platform/Video/Video.hpp>
#include "DesktopTestSupport.hpp"
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace
{
	// Sends an event to a window that was just destroyed and waits for the X server's answer, then ends with 0.
	// What the X server answers with is handled by the process's Xlib error handler.
	[[noreturn]] void SendToAWindowThatIsGone(bool asAnEvent)
	{
		TovelEngine engine;
		platform::SetWindowThread();
		if (!platform::InitVideo())
			::_exit(2);
		SDL_Window* window = platform::CreateMainWindow("gone", 0, 0, 64, 64, true, false);
		SDL_SysWMinfo info;
		SDL_VERSION(&info.version);
		if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
			::_exit(3);
		Display* display = info.info.x11.display;
		const ::Window id = info.info.x11.window;
		platform::DestroyWindow(window);
		if (asAnEvent)
		{
			XEvent event{};
			event.xclient.type = ClientMessage;
			event.xclient.window = id;
			event.xclient.format = 32;
			event.xclient.message_type = XInternAtom(display, "TOVEL_TEST", False);
			XSendEvent(display, id, False, 0, &event);
		}
		else
			XMapWindow(display, id);
		XSync(display, False);
		::_exit(0);
	}
}

// SDL wakes a waiting window thread with an event sent to a window over a connection of its own; a busy X server
// may take the window's destruction first. That error must not end the program; any other still does.
TEST(WindowThreadWait, AnEventSentToAWindowThatIsGoneEndsNothing)
{
	if (!test::PrepareDesktop())
		GTEST_SKIP() << "needs a display";
	GTEST_FLAG_SET(death_test_style, "threadsafe");
	EXPECT_EXIT(SendToAWindowThatIsGone(true), ::testing::ExitedWithCode(0), "");
	EXPECT_EXIT(SendToAWindowThatIsGone(false), [](int status) { return !WIFEXITED(status) || WEXITSTATUS(status) != 0; }, "BadWindow");
}
