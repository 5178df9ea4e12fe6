#pragma once
#include "Optional.hpp"
#include "String.hpp"
#include "Types.hpp"

namespace tvl
{
	// Writes decimal digits two at a time from the right end of its buffer.
	class DecimalWriter
	{
	public:
		// Both return the first code unit; the text runs to end(), where a NUL follows.
		const char16_t* writeUnsigned(uint64 value);
		const char16_t* writeSigned(int64 value);

		const char16_t* begin() const { return m_first; }
		const char16_t* end() const { return m_buffer + Capacity; }
		StringView view() const { return StringView(m_first, std::size_t(end() - m_first)); }

	private:
		// The 20 digits of the largest uint64, or "-" and 19 digits.
		static constexpr std::size_t Capacity = 21;
		char16_t m_buffer[Capacity + 1] = {};
		char16_t* m_first = m_buffer + Capacity;
	};

	String ToString(int32 value);
	// Fixed notation with at most `decimals` digits after the point, trailing zeros dropped.
	String ToString(double value, int32 decimals);

	// The C library's integer parsing with 32-bit results, whatever the width of long: leading
	// blanks and a sign are taken, base 0 reads "0x" as hexadecimal and a leading 0 as octal,
	// text after the number is ignored. An out-of-range value gives the limit, and a negated
	// unsigned value wraps. Empty when no digit was converted.
	Optional<uint32> ParseUInt32(StringView text, int32 base = 0);
	Optional<int32> ParseInt32(StringView text, int32 base = 0);

	// The decimal text of the value, filled on the left to the width.
	String ZeroPad(int32 value, std::size_t width, char16_t fill = u'0');
}
