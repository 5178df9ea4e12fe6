#pragma once
#include "String.hpp"
#include "Types.hpp"

namespace tvl
{
	// Local time without a time zone.
	struct DateTime
	{
		int32 year = 0;
		int32 month = 1;
		int32 day = 1;
		int32 hour = 0;
		int32 minute = 0;
		int32 second = 0;
		int32 millisecond = 0;

		constexpr bool operator==(const DateTime&) const = default;

		static DateTime Now();
		// A file time in nanoseconds since 1970-01-01 UTC, in local time.
		static DateTime FromFileTime(int64 nanosecondsSinceEpoch);

		// 0 for Sunday up to 6 for Saturday.
		int32 dayOfWeek() const;
		String weekdayName() const;
		String weekdayNameJa() const;

		// Pattern letters in runs ("yyyy", "MM", "HH", ...); text in single quotes is literal.
		String format(StringView pattern) const;
	};

	inline constexpr StringView DateTimeTokens[22] = {
		u"yyyy", u"yy", u"y", u"MMMM", u"MMM", u"MM", u"M", u"dd", u"d", u"EEEE", u"EEE", u"E",
		u"a", u"HH", u"H", u"hh", u"h", u"mm", u"ss", u"S", u"SS", u"SSS",
	};

	inline constexpr StringView MonthNames[13] = {
		u"", u"January", u"February", u"March", u"April", u"May", u"June",
		u"July", u"August", u"September", u"October", u"November", u"December",
	};

	inline constexpr StringView WeekdayNames[8] = {
		u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday", u"null",
	};

	inline constexpr StringView WeekdayNamesJa[8] = {
		u"日", u"月", u"火", u"水", u"木", u"金", u"土", u"null",
	};
}
