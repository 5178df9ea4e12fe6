/*
 * Converts between numbers and UTF-16 text. Integers are written by DecimalWriter from the right
 * end of its buffer, while doubles go through std::to_chars, whose characters are then trimmed and
 * widened. Both parsers share ParseMagnitude, which returns a sign and a saturated magnitude, and
 * each then applies its own range rule.
 */
#include "NumberText.hpp"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tvl
{
	namespace
	{
		// The pair for n starts at index 2 * n: 47 is read from indexes 94 and 95.
		constexpr char DigitPairs[] =
			"00010203040506070809"
			"10111213141516171819"
			"20212223242526272829"
			"30313233343536373839"
			"40414243444546474849"
			"50515253545556575859"
			"60616263646566676869"
			"70717273747576777879"
			"80818283848586878889"
			"90919293949596979899";

		// Far more than any double has meaningful digits after the point.
		constexpr int32 MaxDecimals = 340;
	}

	const char16_t* DecimalWriter::writeUnsigned(uint64 v)
	{
		char16_t* p = m_buffer + Capacity;
		// Two digits leave per division: 12345 stores "45", then "23", and the 1 is left for the
		// code below.
		while (v >= 100)
		{
			const uint64 r = v % 100;
			v /= 100;
			*--p = char16_t(DigitPairs[2 * r + 1]);
			*--p = char16_t(DigitPairs[2 * r]);
		}
		// v is below 100 here. One digit is written below 10, so there is no leading zero and 0
		// still gives "0".
		if (v < 10) *--p = char16_t(u'0' + v);
		else
		{
			*--p = char16_t(DigitPairs[2 * v + 1]);
			*--p = char16_t(DigitPairs[2 * v]);
		}
		m_first = p;
		return p;
	}

	const char16_t* DecimalWriter::writeSigned(int64 v)
	{
		// The magnitude in unsigned arithmetic, so the most negative value is written right.
		const uint64 magnitude = v < 0 ? 0 - uint64(v) : uint64(v);
		// Must run before the sign is added, because it sets m_first. A magnitude has at most 19
		// digits here, so the sign fits.
		writeUnsigned(magnitude);
		if (v < 0) *--m_first = u'-';
		return m_first;
	}

	String ToString(int32 value)
	{
		DecimalWriter w;
		w.writeSigned(value);
		// The view points into w, so the text is copied out before w is gone.
		return String(w.view());
	}

	String ToString(double x, int32 decimals)
	{
		if (std::isnan(x)) return String(u"nan");
		if (std::isinf(x)) return String(x < 0 ? u"-inf" : u"inf");
		// A negative count means no decimals, and the upper limit keeps the longest result within
		// the buffer.
		const int32 d = std::clamp(decimals, 0, MaxDecimals);

		// 309 integer digits at most, a sign, a point and the decimals.
		char buffer[320 + MaxDecimals];
		const auto result = std::to_chars(buffer, buffer + sizeof(buffer), x, std::chars_format::fixed, d);
		if (result.ec != std::errc()) return {};
		std::string_view text(buffer, std::size_t(result.ptr - buffer));

		// The sign is set aside so that a rounded zero can be recognised: -0.004 with 2 decimals
		// arrives as "-0.00", is trimmed to "0" and loses its sign.
		const bool negative = !text.empty() && text.front() == '-';
		if (negative) text.remove_prefix(1);
		// Only a fraction loses its trailing zeros, then a bare point.
		if (text.find('.') != std::string_view::npos)
		{
			while (!text.empty() && text.back() == '0') text.remove_suffix(1);
			if (!text.empty() && text.back() == '.') text.remove_suffix(1);
		}

		String out;
		out.reserve(text.size() + 1);
		// A negative value whose digits came out as zero prints "0", not "-0".
		if (negative && text != "0") out.push_back(u'-');
		for (const char c : text) out.push_back(char16_t(c));
		return out;
	}

	namespace
	{
		struct ParsedMagnitude
		{
			uint64 magnitude = 0; // saturated just above the 32-bit range
			bool negative = false;
			// Tells "0" from text without a number, as both have magnitude 0.
			bool anyDigit = false;
		};

		int32 DigitValue(char16_t c)
		{
			if (c >= u'0' && c <= u'9') return c - u'0';
			if (c >= u'a' && c <= u'z') return c - u'a' + 10;
			if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
			// Above the largest base, 36, so the digit loop stops at such a character.
			return 99;
		}

		bool IsBlank(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

		ParsedMagnitude ParseMagnitude(StringView t, int32 base)
		{
			ParsedMagnitude r;
			// An unsupported base leaves anyDigit false, so both parsers return empty.
			if (base != 0 && (base < 2 || base > 36)) return r;
			std::size_t i = 0;
			while (i < t.size() && IsBlank(t[i])) ++i;
			if (i < t.size() && (t[i] == u'+' || t[i] == u'-'))
			{
				r.negative = t[i] == u'-';
				++i;
			}
			// "0x" counts as a prefix only before a hex digit; otherwise the "0" is the number.
			const bool hexPrefix = i + 2 < t.size() && t[i] == u'0' && (t[i + 1] == u'x' || t[i + 1] == u'X') && DigitValue(t[i + 2]) < 16;
			if ((base == 0 || base == 16) && hexPrefix)
			{
				base = 16;
				i += 2;
			}
			else if (base == 0)
				base = (i < t.size() && t[i] == u'0') ? 8 : 10;
			constexpr uint64 Saturated = uint64(0xFFFFFFFFu) + 1;
			for (; i < t.size(); ++i)
			{
				const int32 d = DigitValue(t[i]);
				if (d >= base) break;
				r.anyDigit = true;
				// Clamping at each digit keeps the product far below the 64-bit limit, and however
				// many digits follow, the value stays at Saturated.
				r.magnitude = std::min<uint64>(r.magnitude * uint64(base) + uint64(d), Saturated);
			}
			return r;
		}
	}

	Optional<uint32> ParseUInt32(StringView text, int32 base)
	{
		const ParsedMagnitude p = ParseMagnitude(text, base);
		if (!p.anyDigit) return {};
		// Tested before the sign, so "-4294967296" gives the limit, while "-1" wraps to the same
		// 4294967295.
		if (p.magnitude > 0xFFFFFFFFu) return uint32(0xFFFFFFFFu);
		const uint32 v = uint32(p.magnitude);
		return p.negative ? uint32(0u - v) : v;
	}

	Optional<int32> ParseInt32(StringView text, int32 base)
	{
		const ParsedMagnitude p = ParseMagnitude(text, base);
		if (!p.anyDigit) return {};
		// The magnitude 0x80000000 is already the minimum itself, so the negation only sees values
		// up to 0x7FFFFFFF.
		if (p.negative)
			return p.magnitude >= 0x80000000u ? std::numeric_limits<int32>::min() : int32(-int64(p.magnitude));
		return p.magnitude > 0x7FFFFFFFu ? std::numeric_limits<int32>::max() : int32(p.magnitude);
	}

	String ZeroPad(int32 value, std::size_t width, char16_t fill)
	{
		return ToString(value).padLeft(width, fill);
	}
}
