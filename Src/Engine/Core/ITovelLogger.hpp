#pragma once
#include <utility>
#include "EngineFwd.hpp"
#include "Log.hpp"

namespace tvl
{
	class Image;

	// The engine's one log: the HTML file beside the program and the debugger output.
	class ITovelLogger
	{
	public:
		static ITovelLogger* Create();

		// Writes the foot and closes the file.
		virtual ~ITovelLogger() = default;
		// Registers the logger's settings, opens the file and loads the message table.
		virtual bool init() = 0;
		virtual void write(LogLevel level, const String& text) = 0;
		virtual void writeImage(LogLevel level, const String& text, const Image& image) = 0;
		// Unfiltered, unescaped, ended by CR LF.
		virtual void writeRaw(const String& html) = 0;
		// Writes only the first time the id is seen; the id is kept even when the filter drops the text.
		virtual void writeOnce(LogLevel level, const String& text, int32 id) = 0;
		// The numbered line and its length counting the terminating NUL; {nullptr, 0} beyond the table.
		virtual std::pair<const char16_t*, std::size_t> getMessage(uint32 number) const = 0;
		// Whether a message of the level would be written now, so callers can skip formatting it.
		virtual bool passes(LogLevel level) const = 0;
	};
}
