/*
 * Builds local DateTime values from the platform clock or a file time, works out the weekday from
 * the date, and renders the fields through a letter pattern. format() cuts the pattern into runs
 * of one repeated letter and looks each run up in DateTimeTokens; the index found there selects
 * the field to print. The order of that table and the case numbers in format() must therefore
 * change together.
 */
#include "DateTime.hpp"
#include <Platform/Time/Clock.hpp>
#include "NumberText.hpp"

namespace tvl
{
	namespace
	{
		DateTime FromLocal(const platform::LocalTime& t)
		{
			return DateTime{ t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond };
		}

		// Months outside 1..12 have no name rather than reading past the table.
		StringView MonthName(int32 month)
		{
			return (month >= 1 && month <= 12) ? MonthNames[month] : StringView();
		}

		StringView Prefix(StringView s, std::size_t n) { return s.substr(0, n); }
	}

	DateTime DateTime::Now()
	{
		return FromLocal(platform::LocalTimeNow());
	}

	DateTime DateTime::FromFileTime(int64 ns)
	{
		// Floor division, so times before 1970 keep a non-negative millisecond part.
		int64 seconds = ns / 1000000000;
		// Division truncates toward zero, so -1 ns first gives 0 seconds and a rest of -1; the
		// correction turns that into second -1 with a rest of 999999999.
		int64 rest = ns % 1000000000;
		if (rest < 0)
		{
			rest += 1000000000;
			--seconds;
		}
		return FromLocal(platform::LocalTimeFromUnix(seconds, rest));
	}

	int32 DateTime::dayOfWeek() const
	{
		// 64-bit, so no field value can overflow the sum.
		int64 m = month, y = year;
		// January and February count as months 13 and 14 of the previous year, which puts the leap
		// day at the end of the counted year. For 2024-03-01 the sum is 9 + 5 + 506 + 1 + 2024 -
		// 20 = 2525, and 2525 % 7 = 5, a Friday.
		if (m == 1 || m == 2)
		{
			m += 12;
			y -= 1;
		}
		return int32(((13 * m + 8) / 5 + y / 400 + y / 4 + int64(day) + y - y / 100) % 7);
	}

	String DateTime::weekdayName() const
	{
		// % keeps the sign, so strongly negative fields can give a negative day; it is mapped to
		// the extra entry 7 of the table.
		const int32 d = dayOfWeek();
		return String(WeekdayNames[d < 0 ? 7 : d]);
	}

	String DateTime::weekdayNameJa() const
	{
		const int32 d = dayOfWeek();
		return String(WeekdayNamesJa[d < 0 ? 7 : d]);
	}

	String DateTime::format(StringView pattern) const
	{
		String out;
		auto emit = [&](StringView run) {
			if (run.empty()) return;
			// The table size stands for "not found": a run such as "yyy" matches no token, reaches
			// the default case and prints nothing.
			std::size_t token = std::size(DateTimeTokens);
			for (std::size_t i = 0; i < std::size(DateTimeTokens); ++i)
				if (DateTimeTokens[i] == run) { token = i; break; }
			// A 12-hour clock reads 12, not 0, at noon and midnight.
			const int32 hour12 = hour % 12 == 0 ? 12 : hour % 12;
			switch (token)
			{
			case 0: out += ZeroPad(year, 4); break;
			case 1: out += ZeroPad(year % 100, 2); break;
			case 2: out += ToString(year); break;
			case 3: out += MonthName(month); break;
			case 4: out += Prefix(MonthName(month), 3); break;
			case 5: out += ZeroPad(month, 2); break;
			case 6: out += ToString(month); break;
			case 7: out += ZeroPad(day, 2); break;
			case 8: out += ToString(day); break;
			case 9: out += weekdayName(); break;
			case 10: out += Prefix(weekdayName(), 3); break;
			case 11: out += weekdayNameJa(); break;
			case 12: out += (hour <= 11) ? u"AM" : u"PM"; break;
			case 13: out += ZeroPad(hour, 2); break;
			case 14: out += ToString(hour); break;
			case 15: out += ZeroPad(hour12, 2); break;
			case 16: out += ToString(hour12); break;
			case 17: out += ZeroPad(minute, 2); break;
			case 18: out += ZeroPad(second, 2); break;
			// Fractions are cut, not rounded: 987 ms prints as 9, 98 or 987 for S, SS and SSS.
			case 19: out += ToString(millisecond / 100); break;
			case 20: out += ZeroPad(millisecond / 10, 2); break;
			case 21: out += ZeroPad(millisecond, 3); break;
			default: break; // not a token: no text
			}
		};

		std::size_t runStart = 0, runLength = 0;
		char16_t previous = 0;
		bool quoted = false;
		auto flush = [&] {
			emit(pattern.substr(runStart, runLength));
			runLength = 0;
		};
		for (std::size_t i = 0; i < pattern.size(); ++i)
		{
			const char16_t c = pattern[i];
			if (IsAlpha(c) && !quoted)
			{
				// A change of letter ends the run, so "yyyyMMdd" splits into three tokens without
				// separators.
				if (runLength > 0 && c != previous) flush();
				if (runLength == 0) runStart = i;
				++runLength;
			}
			else
			{
				// The pending run is printed before the literal character, which keeps the output
				// in pattern order.
				flush();
				if (c == u'\'')
				{
					// A doubled quote prints one quote, inside or outside quoted text, and leaves
					// the quoting state alone. At 15:00, "h 'o''clock'" gives "3 o'clock".
					if (i + 1 < pattern.size() && pattern[i + 1] == u'\'')
					{
						out.push_back(u'\'');
						++i;
					}
					else quoted = !quoted;
				}
				else out.push_back(c);
			}
			previous = c;
		}
		// A run that reaches the end of the pattern has no following character to flush it.
		flush();
		return out;
	}
}
