/*
 * Checks date formatting and weekdays on fixed dates, the stopwatch on a tick that the tests move
 * by hand, and the real clocks only within wide bounds. FakeClock installs a function that returns
 * g_fakeTick, and a test lets time pass by adding to that variable. TearDown takes the function
 * out again, so tests that need the real clock are not left with a frozen one.
 */
#include <gtest/gtest.h>
#include <Engine/Foundation/DateTime.hpp>
#include <Engine/Foundation/Stopwatch.hpp>
#include <Engine/Foundation/Time.hpp>

using namespace tvl;

namespace
{
	// Month, day, hour, minute and second have one digit and the milliseconds two, so missing or
	// extra zero padding shows.
	const DateTime Sample{ 2019, 3, 7, 9, 5, 3, 45 }; // a Thursday

	// A global, because FakeTick takes no argument through which a test could hand it the value.
	uint32 g_fakeTick = 0;
	uint32 FakeTick() { return g_fakeTick; }

	class FakeClock : public testing::Test
	{
	protected:
		void SetUp() override
		{
			// Starts away from 0, so a stopwatch that returned the raw tick would be noticed.
			g_fakeTick = 1000;
			Time::SetMillisecondSourceForTesting(&FakeTick);
		}
		void TearDown() override { Time::SetMillisecondSourceForTesting(nullptr); }
	};
}

TEST(DateTimeTest, EveryToken)
{
	const DateTime afternoon{ 2019, 11, 24, 15, 59, 9, 987 }; // a Sunday
	struct Case { const char16_t* pattern; const char16_t* morning; const char16_t* later; };
	// The S tokens cut digits and do not round: 987 gives "9" and "98". The value is padded to
	// three digits first, so 45 is "045" and its first digit is "0".
	const Case cases[] = {
		{ u"yyyy", u"2019", u"2019" },
		{ u"yy", u"19", u"19" },
		{ u"y", u"2019", u"2019" },
		{ u"MMMM", u"March", u"November" },
		{ u"MMM", u"Mar", u"Nov" },
		{ u"MM", u"03", u"11" },
		{ u"M", u"3", u"11" },
		{ u"dd", u"07", u"24" },
		{ u"d", u"7", u"24" },
		{ u"EEEE", u"Thursday", u"Sunday" },
		{ u"EEE", u"Thu", u"Sun" },
		{ u"E", u"木", u"日" },
		{ u"a", u"AM", u"PM" },
		{ u"HH", u"09", u"15" },
		{ u"H", u"9", u"15" },
		{ u"hh", u"09", u"03" },
		{ u"h", u"9", u"3" },
		{ u"mm", u"05", u"59" },
		{ u"ss", u"03", u"09" },
		{ u"S", u"0", u"9" },
		{ u"SS", u"04", u"98" },
		{ u"SSS", u"045", u"987" },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Sample.format(c.pattern), String(c.morning)) << Unicode::ToUTF8(c.pattern);
		EXPECT_EQ(afternoon.format(c.pattern), String(c.later)) << Unicode::ToUTF8(c.pattern);
	}
}

TEST(DateTimeTest, TwelveHourClockShowsTwelveAtNoonAndMidnight)
{
	struct Case { int32 hour; const char16_t* text; };
	// Hours 0 and 12 are both 0 modulo 12 and must show as 12, while 13 gives 1.
	const Case cases[] = {
		{ 0, u"12 12 AM" }, { 1, u"01 1 AM" }, { 11, u"11 11 AM" },
		{ 12, u"12 12 PM" }, { 13, u"01 1 PM" }, { 23, u"11 11 PM" },
	};
	for (const Case& c : cases)
		EXPECT_EQ((DateTime{ 2019, 3, 7, c.hour, 30, 0, 0 }.format(u"hh h a")), String(c.text)) << c.hour;
}

TEST(DateTimeTest, PatternScanning)
{
	struct Case { const char16_t* pattern; const char16_t* text; };
	// A run of one letter is one token, so "yyyyMM" splits where the letter changes. Runs that
	// name no field, such as "yyy", "yyyyy" or "x", produce nothing, and "x yyy q" leaves just its
	// two spaces. Two quotes give one quote inside or outside quoted text, and an open quote runs
	// to the end.
	const Case cases[] = {
		{ u"yyyy/M/d HH:mm:ss", u"2019/3/7 09:05:03" },
		{ u"yyyyMMdd-HHmmss-SSS", u"20190307-090503-045" },
		{ u"MMM d, yyyy EEE", u"Mar 7, 2019 Thu" },
		{ u"'Date' yyyy", u"Date 2019" },
		{ u"'yyyy'", u"yyyy" },
		{ u"h 'o''clock'", u"9 o'clock" },
		{ u"''", u"'" },
		{ u"yyyyy", u"" },
		{ u"x yyy q", u"  " },
		{ u"y-yy", u"2019-19" },
		{ u"yyyyMM", u"201903" },
		{ u"'unterminated", u"unterminated" },
		{ u"", u"" },
		{ u"日付:yyyy年", u"日付:2019年" },
	};
	for (const Case& c : cases) EXPECT_EQ(Sample.format(c.pattern), String(c.text)) << Unicode::ToUTF8(c.pattern);
}

TEST(DateTimeTest, OutOfRangeFieldsAreSafe)
{
	for (const int32 month : { 0, 13, -1, 1000000, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max() })
	{
		// Both month names are empty for such a month and only the "|" is left. The extreme values
		// would index far outside a table of names.
		const DateTime d{ 2019, month, 7, 9, 5, 3, 45 };
		EXPECT_EQ(d.format(u"MMMM|MMM"), String(u"|")) << month;
		const String names = d.format(u"EEEE EEE E");
		EXPECT_FALSE(names.empty());
	}
	// A negative day of week names "null".
	const DateTime negative{ -1000, 5, 1, 0, 0, 0, 0 };
	// Makes sure the date really gives a negative weekday, without which the "null" checks would
	// test nothing.
	ASSERT_LT(negative.dayOfWeek(), 0);
	EXPECT_EQ(negative.weekdayName(), String(u"null"));
	EXPECT_EQ(negative.weekdayNameJa(), String(u"null"));
}

TEST(DateTimeTest, DayOfWeek)
{
	struct Case { int32 y, m, d, dow; };
	// 0 is Sunday and 6 is Saturday. The rows include a leap day and the last day of a year.
	const Case cases[] = {
		{ 2000, 2, 29, 2 }, { 2026, 12, 14, 1 }, { 2019, 3, 7, 4 }, { 2024, 1, 1, 1 },
		{ 2023, 12, 31, 0 }, { 1970, 1, 1, 4 }, { 2021, 2, 27, 6 },
	};
	for (const Case& c : cases) EXPECT_EQ((DateTime{ c.y, c.m, c.d }.dayOfWeek()), c.dow) << c.y << "-" << c.m << "-" << c.d;
}

TEST(DateTimeTest, NowAndFileTime)
{
	const DateTime now = DateTime::Now();
	EXPECT_GE(now.year, 2020);
	EXPECT_GE(now.month, 1);
	EXPECT_LE(now.month, 12);
	EXPECT_GE(now.millisecond, 0);
	EXPECT_LE(now.millisecond, 999);

	// The split keeps the milliseconds; the date depends on the local zone, so only its range is checked.
	const DateTime t = DateTime::FromFileTime(1551949503045000000); // 2019-03-07 09:05:03.045 UTC
	EXPECT_EQ(t.millisecond, 45);
	EXPECT_EQ(t.year, 2019);
	// One nanosecond before 1970 belongs to the last millisecond of the second before, so the
	// division must round down; rounding towards zero would give 0.
	EXPECT_EQ(DateTime::FromFileTime(-1).millisecond, 999); // just before 1970
}

TEST_F(FakeClock, StopwatchLifecycle)
{
	Stopwatch w;
	EXPECT_EQ(w.ms(), 0);
	w.resume(); // never started: nothing happens
	EXPECT_FALSE(w.isActive());
	EXPECT_EQ(w.ms(), 0);

	w.start();
	g_fakeTick += 250;
	EXPECT_EQ(w.ms(), 250);
	// The 1000 ticks of the pause are not counted: 250 before it and 50 after it make 300.
	w.pause();
	g_fakeTick += 1000;
	EXPECT_EQ(w.ms(), 250);
	w.resume();
	g_fakeTick += 50;
	EXPECT_EQ(w.ms(), 300);
	w.start(); // running: keeps counting
	EXPECT_EQ(w.ms(), 300);
	// restart goes on counting from 0, while reset below also stops the watch.
	w.restart();
	EXPECT_EQ(w.ms(), 0);
	g_fakeTick += 7;
	EXPECT_EQ(w.ms(), 7);
	w.reset();
	EXPECT_FALSE(w.isActive());
	EXPECT_EQ(w.ms(), 0);
}

TEST_F(FakeClock, StopwatchAcrossTickWrap)
{
	g_fakeTick = 0xFFFFFF00u;
	Stopwatch w;
	w.start();
	// The tick becomes 0x100, and the unsigned difference 0x100 - 0xFFFFFF00 is still 0x200. A
	// signed or wider subtraction would give a negative time.
	g_fakeTick += 0x200; // wraps past zero
	EXPECT_EQ(w.ms(), 0x200);
}

TEST(TimeTest, PreciseWaitSplit)
{
	struct Case { double ms; uint32 sleep; };
	// From 6 ms on, the sleep is the whole milliseconds less 3, so 16.9 gives 13; shorter waits do
	// not sleep at all. Infinity is capped at the uint32 maximum before the 3 is taken off, since
	// converting a double outside the range is undefined.
	const Case cases[] = {
		{ 2.5, 0 }, { 5.999, 0 }, { 6.0, 3 }, { 16.0, 13 }, { 16.9, 13 }, { -1.0, 0 },
		{ std::numeric_limits<double>::quiet_NaN(), 0 },
		{ std::numeric_limits<double>::infinity(), 4294967292u },
	};
	for (const Case& c : cases) EXPECT_EQ(Time::PreciseWaitSleepMs(c.ms), c.sleep) << c.ms;
}

TEST(TimeTest, ClocksAndSleep)
{
	const uint64 us0 = Time::GetMicroseconds();
	const uint32 ms0 = Time::GetMilliseconds();
	// The two waits lie on either side of the 6 ms limit and add up to 10.5 ms. The millisecond
	// clock has no fractions, so it is only held to 10.
	Time::SleepPrecise(2.5);
	Time::SleepPrecise(8.0);
	const uint64 us1 = Time::GetMicroseconds();
	EXPECT_GE(us1 - us0, 10500u);
	EXPECT_GE(uint32(Time::GetMilliseconds() - ms0), 10u);
	// Zero, negative and NaN waits return at once: a bound far above any machine's delay, far below a wait
	// that took the value for a huge one.
	const uint64 before = Time::GetMicroseconds();
	Time::SleepPrecise(0);
	Time::SleepPrecise(-5);
	Time::SleepPrecise(std::numeric_limits<double>::quiet_NaN());
	EXPECT_LT(Time::GetMicroseconds() - before, 20'000'000u);
}
