#include "Log.hpp"
#include "ITovelLogger.hpp"
#include "TovelEngine.hpp"

namespace tvl
{
	const char* LogLevelClass(LogLevel level)
	{
		static const char* const names[] = { "error", "fail", "warning", "script", "app", "info", "debug" };
		const auto i = static_cast<int32>(level);
		return (i >= 0 && i < 7) ? names[i] : "info";
	}

	std::pair<const char16_t*, std::size_t> GetLogMessage(uint32 number)
	{
		if (!TovelEngine::Exists())
			return { nullptr, 0 };
		return TovelEngine::GetLogger()->getMessage(number);
	}

	void LogText(LogLevel level, const String& text) noexcept
	{
		try
		{
			if (detail::LogTextObserver)
				detail::LogTextObserver(level, text);
			if (TovelEngine::Exists())
				TovelEngine::GetLogger()->write(level, text);
		}
		catch (const std::exception&)
		{
		}
	}

	void LogTextOnce(LogLevel level, const String& text, int32 id) noexcept
	{
		try
		{
			if (detail::LogTextObserver)
				detail::LogTextObserver(level, text);
			if (TovelEngine::Exists())
				TovelEngine::GetLogger()->writeOnce(level, text, id);
		}
		catch (const std::exception&)
		{
		}
	}

	void OnceLines::logText(LogLevel level, int32 id, String text) noexcept
	{
		try
		{
			if (m_logged.emplace(id, text).second)
				LogText(level, text);
		}
		catch (const std::exception&)
		{
		}
	}

	void LogRaw(const String& html) noexcept
	{
		try
		{
			if (TovelEngine::Exists())
				TovelEngine::GetLogger()->writeRaw(html);
		}
		catch (const std::exception&)
		{
		}
	}

	namespace
	{
		// Widths and precisions a table line may ask for: more only makes one call format a huge text.
		// A width taken from an argument (a nested field) is refused for the same reason.
		constexpr uint64 MaxFieldNumber = 1024;

		bool FieldNumbersWithinBound(std::string_view line)
		{
			int depth = 0;
			for (std::size_t i = 0; i < line.size(); ++i)
			{
				const char c = line[i];
				if (depth == 0 && c == '{' && i + 1 < line.size() && line[i + 1] == '{')
					++i;
				else if (c == '{' && depth > 0)
					return false;
				else if (c == '{')
					++depth;
				else if (c == '}' && depth > 0)
					--depth;
				else if (depth > 0 && c >= '0' && c <= '9')
				{
					uint64 value = 0;
					for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
						if ((value = value * 10 + uint64(line[i] - '0')) > MaxFieldNumber)
							return false;
					--i;
				}
			}
			return true;
		}
	}

	namespace detail
	{
		void (*LogMessageObserver)(LogLevel level, uint32 number, fmt::format_args args) = nullptr;
		void (*LogTextObserver)(LogLevel level, const String& text) = nullptr;

		void LogMessageFormatted(LogLevel level, uint32 number, fmt::format_args args) noexcept
		{
			try
			{
				if (LogMessageObserver)
					LogMessageObserver(level, number, args);
				// A message the filter drops is not formatted at all.
				if (!TovelEngine::Exists() || !TovelEngine::GetLogger()->passes(level))
					return;
				const auto [text, length] = GetLogMessage(number);
				if (!text)
					return;
				// Read up to the NUL: the last line's length covers two of them.
				const std::string line = Unicode::ToUTF8(StringView(text, std::char_traits<char16_t>::length(text)));
				if (!FieldNumbersWithinBound(line))
				{
					LogText(level, Unicode::FromUTF8(line));
					return;
				}
				try
				{
					LogText(level, Unicode::FromUTF8(fmt::vformat(line, args)));
				}
				catch (const fmt::format_error&)
				{
					// A malformed table line (a placeholder without its argument, a stray brace) must not
					// take the caller down: log it as it stands.
					LogText(level, Unicode::FromUTF8(line));
				}
			}
			catch (const std::exception&)
			{
			}
		}
	}
}
