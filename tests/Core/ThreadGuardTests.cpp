/*
 * Checks what becomes of an exception that leaves a body run by RunGuarded: it is caught there and
 * handed to the installed handler as the thread's name, the exception's type and its what text.
 * Some tests install Record, which keeps the call in g_seen; others install the engine's own
 * handler or none and compare the line on stderr. The last test does the same for a call that one
 * thread has the window thread run. The handler is shared by all threads, so HandlerScope resets
 * it when a test ends.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <Engine/Core/CSystem.hpp>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/Log.hpp>
#include <Engine/Core/WinMain.hpp>
#include <Platform/Thread/ThreadGuard.hpp>
#include <Platform/Thread/WindowCalls.hpp>
#include "CoreTestSupport.hpp"

using namespace tvl;
using namespace tvl::coretest;

namespace
{
	struct Seen
	{
		// Copies, because the text behind what() may go away with the exception once the handler
		// has returned.
		std::string thread, type, what;
		int calls = 0;
	};
	// Global, as Record has no parameter through which a test could pass its own object.
	Seen g_seen;

	void Record(const char* thread, const char* type, const char* what) noexcept
	{
		g_seen.thread = thread;
		g_seen.type = type;
		g_seen.what = what;
		++g_seen.calls;
	}

	struct NotAStandardOne
	{
	};

	// Puts the engine's handler back and clears the exit word the handler sets.
	struct HandlerScope
	{
		explicit HandlerScope(platform::EscapedExceptionHandler handler) { platform::SetEscapedExceptionHandler(handler); }
		~HandlerScope()
		{
			platform::SetEscapedExceptionHandler(nullptr);
			PendingExitEvents().store(0);
		}
	};
}

TEST(ThreadGuard, AnExceptionLeavingABodyIsHandedOverWithItsTypeAndWhat)
{
	struct Case
	{
		const char* name;
		void (*body)();
		const char* type;
		// Empty for a thrown object that is no std::exception and so has no text to give.
		const char* what;
	};
	const Case cases[] = {
		{ "runtime_error", [] { throw std::runtime_error("the frame failed"); }, "std::runtime_error", "the frame failed" },
		{ "bad_alloc", [] { throw std::bad_alloc(); }, "std::bad_alloc", "std::bad_alloc" },
		{ "int", [] { throw 7; }, "int", "" },
		{ "own type", [] { throw NotAStandardOne(); }, "(anonymous namespace)::NotAStandardOne", "" },
	};
	HandlerScope handler(&Record);
	for (const Case& c : cases)
	{
		g_seen = {};
		// On a thread of its own, as the engine's threads run their bodies.
		std::thread([&] { platform::RunGuarded("test thread", c.body); }).join();
		// The join above comes before these reads, so g_seen needs no lock.
		EXPECT_EQ(g_seen.calls, 1) << c.name;
		EXPECT_EQ(g_seen.thread, "test thread") << c.name;
		EXPECT_EQ(g_seen.type, c.type) << c.name;
		EXPECT_EQ(g_seen.what, c.what) << c.name;
	}
	EXPECT_TRUE(platform::ExceptionEscaped());

	g_seen = {};
	bool ran = false;
	platform::RunGuarded("test thread", [&] { ran = true; });
	EXPECT_TRUE(ran);
	EXPECT_EQ(g_seen.calls, 0) << "a body that returns is no failure";
}

TEST(ThreadGuard, WithoutAHandlerTheExceptionGoesToStderr)
{
	HandlerScope none(nullptr);
	testing::internal::CaptureStderr();
	platform::RunGuarded("test thread", [] { throw std::logic_error("no handler"); });
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]test thread: uncaught exception std::logic_error (no handler)\n");
}

TEST(ThreadGuard, TheEngineLogsTheLineAndEndsTheFrameLoop)
{
	LoggedEngine e({ "zero" });
	// With the log open the line goes to both places: stderr gets the text as it is, the log gets
	// it as HTML with < and > escaped.
	ASSERT_TRUE(e.logger().init());
	HandlerScope handler(&LogEscapedException);
	testing::internal::CaptureStderr();
	std::thread([] { platform::RunGuarded("サウンドスレッド", [] { throw std::runtime_error("mixer <broken>"); }); }).join();
	const std::string err = testing::internal::GetCapturedStderr();
	EXPECT_EQ(err, "[error]サウンドスレッドで例外 std::runtime_error が捕捉されませんでした (mixer <broken>)。アプリケーションを終了します。\n");
	EXPECT_EQ(e.count("<p class=\"error\">サウンドスレッドで例外 std::runtime_error が捕捉されませんでした (mixer &lt;broken&gt;)。アプリケーションを終了します。</p>"), 1u);
	EXPECT_NE(PendingExitEvents().load() & ExitEvent::Exit, 0u) << "the frame loop ends at its next check";
}

TEST(ThreadGuard, BeforeTheLogIsOpenTheEngineWritesTheLineToStderr)
{
	HandlerScope handler(&LogEscapedException);
	testing::internal::CaptureStderr();
	// No engine is made here, so no log is open. An int has no what text, and the brackets are
	// left out with it.
	platform::RunGuarded("ウィンドウスレッド", [] { throw 3; });
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "[error]ウィンドウスレッドで例外 int が捕捉されませんでした。アプリケーションを終了します。\n");
}

TEST(ThreadGuard, AWindowCallThatThrowsStillReturnsToItsCaller)
{
	HandlerScope handler(&Record);
	g_seen = {};
	// Makes the test's thread the window thread. The call then has to come from another thread,
	// which waits until ServeWindowCalls below has run it.
	platform::SetWindowThread();
	std::atomic<bool> returned{ false };
	std::thread caller([&] {
		platform::RunOnWindowThread([] { throw std::runtime_error("dialog failed"); });
		returned.store(true);
	});
	// The time limit turns a caller that is never released into a failed test instead of a hang.
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
	while (!returned.load() && std::chrono::steady_clock::now() < deadline)
	{
		platform::ServeWindowCalls();
		std::this_thread::sleep_for(std::chrono::milliseconds(1));
	}
	const bool done = returned.load();
	// A caller that still waits cannot be joined, and destroying a std::thread that is neither
	// joined nor detached ends the process.
	if (!done)
		caller.detach();
	else
		caller.join();
	ASSERT_TRUE(done) << "the caller still waits";
	EXPECT_EQ(g_seen.thread, "ウィンドウスレッド");
	EXPECT_EQ(g_seen.what, "dialog failed");
}
