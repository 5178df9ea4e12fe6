#pragma once
#include <utility>
#include "EngineFwd.hpp"
#include "Log.hpp"

namespace tvl
{
	class Image;

	class ITovelLogger
	{
	public:
		static ITovelLogger* Create();

		virtual ~ITovelLogger() = default;
		virtual bool init() = 0;
		virtual void write(LogLevel level, const String& text) = 0;
		virtual void writeImage(LogLevel level, const String& text, const Image& image) = 0;
		virtual void writeRaw(const String& html) = 0;
		virtual void writeOnce(LogLevel level, const String& text, int32 id) = 0;
		virtual std::pair<const char16_t*, std::size_t> getMessage(uint32 number) const = 0;
	};
}
