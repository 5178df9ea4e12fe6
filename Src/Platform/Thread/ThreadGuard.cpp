/*
 * Turns an exception caught at the edge of a thread into one report. RunGuarded's catch block
 * calls ReportEscapedException, which sets a process-wide flag, works out the type and text and
 * passes them to the installed handler, or to stderr without one. Handler and flag are atomics, so
 * threads need no lock for them.
 */
#include "ThreadGuard.hpp"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <cxxabi.h>

namespace tvl::platform
{
	namespace
	{
		std::atomic<EscapedExceptionHandler> g_handler{ nullptr };
		std::atomic<bool> g_escaped{ false };

		void WriteToStderr(const char* thread, const char* type, const char* what) noexcept
		{
			std::fprintf(stderr, "[error]%s: uncaught exception %s (%s)\n", thread, type, what);
		}
	}

	void SetEscapedExceptionHandler(EscapedExceptionHandler handler) noexcept
	{
		g_handler.store(handler);
	}

	void ReportEscapedException(const char* thread) noexcept
	{
		g_escaped.store(true);
		const char* what = "";
		try
		{
			// Rethrowing lets the catch clauses reach what(); with no exception being handled this
			// would end the process.
			throw;
		}
		catch (const std::exception& e)
		{
			what = e.what();
		}
		catch (...)
		{
		}
		const std::type_info* info = abi::__cxa_current_exception_type();
		const char* mangled = info ? info->name() : "unknown";
		// The readable name needs memory; when there is none the mangled one still names the type.
		int status = -1;
		char* readable = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
		const char* type = (status == 0 && readable) ? readable : mangled;
		if (const EscapedExceptionHandler handler = g_handler.load())
			handler(thread, type, what ? what : "");
		else
			WriteToStderr(thread, type, what ? what : "");
		// The type text may lie in this buffer, so a handler can use it only during its call.
		std::free(readable);
	}

	bool ExceptionEscaped() noexcept
	{
		return g_escaped.load();
	}
}
