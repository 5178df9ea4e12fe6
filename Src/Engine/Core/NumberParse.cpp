/*
 * Turns UTF-16 text into 32-bit integers, taking the base from the prefix. ParseBase0 scans for
 * both public functions and hands back sign, magnitude and overflow separately, so that each can
 * apply its own limits.
 */
#include "NumberParse.hpp"

namespace tvl
{
	namespace
	{
		bool IsBlank(char16_t c)
		{
			return c == u' ' || (c >= u'\t' && c <= u'\r');
		}

		int DigitValue(char16_t c)
		{
			if (c >= u'0' && c <= u'9') return c - u'0';
			if (c >= u'a' && c <= u'z') return c - u'a' + 10;
			if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
			return 99;
		}

		struct Parsed
		{
			bool negative = false;
			bool overflow = false;
			uint64 magnitude = 0;  // capped just above 2^32
		};

		std::optional<Parsed> ParseBase0(StringView text)
		{
			std::size_t i = 0;
			while (i < text.size() && IsBlank(text[i]))
				++i;
			Parsed p;
			if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
				p.negative = (text[i++] == u'-');

			int base = 10;
			if (i < text.size() && text[i] == u'0')
			{
				base = 8;
				// "0x" counts as a prefix only when a hexadecimal digit follows; otherwise the "0" is the number.
				if (i + 2 < text.size() && (text[i + 1] == u'x' || text[i + 1] == u'X') && DigitValue(text[i + 2]) < 16)
				{
					base = 16;
					i += 2;
				}
			}

			const std::size_t first = i;
			constexpr uint64 Cap = (uint64(1) << 32) + 1;
			for (; i < text.size(); ++i)
			{
				const int d = DigitValue(text[i]);
				// Ends at the first character that is no digit of the base: "12px" gives 12, and
				// "09" gives 0 because 9 is not octal.
				if (d >= base)
					break;
				p.magnitude = p.magnitude * uint64(base) + uint64(d);
				if (p.magnitude >= Cap)
				{
					p.overflow = true;
					// Held at the cap, the magnitude times 16 stays far below 2^64, so more digits
					// cannot wrap it round to a small value.
					p.magnitude = Cap;
				}
			}
			// A lone "0" passes, since the octal case leaves i on the zero and it counts as a
			// digit.
			if (i == first)
				return std::nullopt;
			return p;
		}
	}

	std::optional<int32> ParseLong32(StringView text)
	{
		const auto p = ParseBase0(text);
		if (!p)
			return std::nullopt;
		if (p->negative)
		{
			// 2147483648 itself goes on to the line below, where the 64-bit negation gives
			// INT32_MIN exactly.
			if (p->overflow || p->magnitude > uint64(2147483648u))
				return INT32_MIN;
			return int32(-int64(p->magnitude));
		}
		if (p->overflow || p->magnitude > uint64(INT32_MAX))
			return INT32_MAX;
		return int32(p->magnitude);
	}

	std::optional<uint32> ParseULong32(StringView text)
	{
		const auto p = ParseBase0(text);
		if (!p)
			return std::nullopt;
		// Clamping comes before the sign, so "-4294967296" gives UINT32_MAX, while "-1" reaches
		// the negation and gives 4294967295.
		if (p->overflow || p->magnitude > uint64(UINT32_MAX))
			return UINT32_MAX;
		// A minus sign negates in unsigned arithmetic, as the C library does.
		return p->negative ? uint32(0u - uint32(p->magnitude)) : uint32(p->magnitude);
	}
}
