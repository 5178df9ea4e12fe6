#pragma once
#include <utility>

namespace tvl::platform
{
	// What is done with an exception that would leave a thread's body: called inside the handler with the
	// thread's name, the exception's type and its what() (all UTF-8; "" when it has none). It must not throw.
	using EscapedExceptionHandler = void (*)(const char* thread, const char* type, const char* what) noexcept;

	// The engine sets its handler at start-up; without one the exception is written to stderr.
	void SetEscapedExceptionHandler(EscapedExceptionHandler handler) noexcept;

	// Hands the exception being handled to the handler. Call only inside a catch block.
	void ReportEscapedException(const char* thread) noexcept;

	// The window thread's name in these reports: its work is guarded in several places.
	inline constexpr const char* WindowThreadName = "ウィンドウスレッド";

	// Whether an exception has left a thread's body in this process.
	bool ExceptionEscaped() noexcept;

	// Runs the body; an exception out of it is reported and goes no further, so the thread ends as if
	// the body had returned.
	template <class Body>
	void RunGuarded(const char* thread, Body&& body) noexcept
	{
		try
		{
			std::forward<Body>(body)();
		}
		catch (...)
		{
			ReportEscapedException(thread);
		}
	}
}
