#pragma once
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

	void LogText(LogLevel level, const String& text);
	void LogTextOnce(LogLevel level, const String& text, int32 id);
	void LogRaw(const String& html);

	template <class... Args>
	void Log(LogLevel level, const Args&... args)
	{
		LogText(level, Format(args...));
	}

	template <class... Args>
	void LogOnce(LogLevel level, int32 id, const Args&... args)
	{
		LogTextOnce(level, Format(args...), id);
	}

	// The once-only lines of one component: a line is logged the first time its id comes with its text
	// (the names in it), so neither another component's line nor another name's line hides it.
	class OnceLines
	{
	public:
		template <class... Args>
		void log(LogLevel level, int32 id, const Args&... args)
		{
			logText(level, id, Format(args...));
		}

	private:
		void logText(LogLevel level, int32 id, String text);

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

		void LogMessageFormatted(LogLevel level, uint32 number, fmt::format_args args);

		// When set, sees every numbered message with its arguments, before the table is consulted (tests).
		extern void (*LogMessageObserver)(LogLevel level, uint32 number, fmt::format_args args);
		// When set, sees every line of text as it is logged (each call of a once-only line too), even without
		// the engine object (tests).
		extern void (*LogTextObserver)(LogLevel level, const String& text);
	}

	// Logs the numbered line of "Engine/LogMessages.txt" used as a format string with the arguments.
	template <class... Args>
	void LogMessage(LogLevel level, uint32 number, const Args&... args)
	{
		auto call = [&](const auto&... converted) {
			detail::LogMessageFormatted(level, number, fmt::make_format_args(converted...));
		};
		call(detail::LogArg(args)...);
	}
}
