#pragma once
#include <exception>
#include <set>
#include <string>
#include <utility>
#include <fmt/format.h>
#include "../Foundation/Format.hpp"

namespace tvl
{
	enum class LogLevel : int32
	{
		Error = 0,
		Fail = 1,
		Warning = 2,
		Script = 3,
		App = 4,
		Info = 5,
		Debug = 6,
	};

	// The level's paragraph class in the HTML log ("error", "info", ...).
	const char* LogLevelClass(LogLevel level);

	// The numbered line of the message table, or {nullptr, 0}. The length counts the terminating NUL.
	std::pair<const char16_t*, std::size_t> GetLogMessage(uint32 number);

	// Logging never throws: a line that cannot be made for want of memory is lost, and the caller goes on to
	// report its failure as it would have.
	void LogText(LogLevel level, const String& text) noexcept;
	void LogTextOnce(LogLevel level, const String& text, int32 id) noexcept;
	void LogRaw(const String& html) noexcept;

	// The reason a line gives for an allocation that failed, in the system's words for ENOMEM. A constant, so
	// that naming it allocates nothing.
	inline constexpr const char16_t* OutOfMemoryReason = u"Cannot allocate memory";

	template <class... Args>
	void Log(LogLevel level, const Args&... args) noexcept
	{
		try
		{
			LogText(level, Format(args...));
		}
		catch (const std::exception&)
		{
		}
	}

	template <class... Args>
	void LogOnce(LogLevel level, int32 id, const Args&... args) noexcept
	{
		try
		{
			LogTextOnce(level, Format(args...), id);
		}
		catch (const std::exception&)
		{
		}
	}

	// The once-only lines of one component: a line is logged the first time its id comes with its text
	// (the names in it), so neither another component's line nor another name's line hides it.
	class OnceLines
	{
	public:
		template <class... Args>
		void log(LogLevel level, int32 id, const Args&... args) noexcept
		{
			try
			{
				logText(level, id, Format(args...));
			}
			catch (const std::exception&)
			{
			}
		}

	private:
		void logText(LogLevel level, int32 id, String text) noexcept;

		std::set<std::pair<int32, String>> m_logged;
	};

	namespace detail
	{
		inline std::string LogArg(const String& s) { return Unicode::ToUTF8(s); }
		inline std::string LogArg(StringView s) { return Unicode::ToUTF8(s); }
		inline std::string LogArg(const char16_t* s) { return s ? Unicode::ToUTF8(StringView(s)) : std::string(); }
		inline std::string LogArg(char16_t c) { return Unicode::ToUTF8(&c, 1); }
		inline std::string LogArg(const std::string& s) { return s; }
		inline std::string LogArg(const char* s) { return s ? std::string(s) : std::string(); }
		template <class T>
		requires std::is_arithmetic_v<T> && (!std::is_same_v<T, char16_t>)
		T LogArg(T v) { return v; }

		void LogMessageFormatted(LogLevel level, uint32 number, fmt::format_args args) noexcept;

		// When set, sees every numbered message with its arguments, before the table is consulted (tests).
		extern void (*LogMessageObserver)(LogLevel level, uint32 number, fmt::format_args args);
		// When set, sees every line of text as it is logged (each call of a once-only line too), even without
		// the engine object (tests).
		extern void (*LogTextObserver)(LogLevel level, const String& text);
	}

	// Logs the numbered line of "Engine/LogMessages.txt" used as a format string with the arguments.
	template <class... Args>
	void LogMessage(LogLevel level, uint32 number, const Args&... args) noexcept
	{
		auto call = [&](const auto&... converted) {
			detail::LogMessageFormatted(level, number, fmt::make_format_args(converted...));
		};
		try
		{
			call(detail::LogArg(args)...);
		}
		catch (const std::exception&)
		{
		}
	}
}
