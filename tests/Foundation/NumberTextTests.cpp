/*
 * Checks the conversions between numbers and UTF-16 text in both directions, with tables of inputs
 * and exact results. The cases sit at the edges: digit count changes, the limits of the integer
 * types, rounding, negative zero and malformed input. Format is tested here too, since it joins
 * numbers and text into one string.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <Engine/Foundation/Format.hpp>
#include <Engine/Foundation/NumberText.hpp>

using namespace tvl;

TEST(NumberTextTest, Int32)
{
	struct Case { int32 v; const char16_t* text; };
	// The lowest int32 has no positive counterpart in 32 bits, so it cannot simply be negated
	// before its digits are taken.
	const Case cases[] = {
		{ 0, u"0" }, { 9, u"9" }, { 10, u"10" }, { 99, u"99" }, { 100, u"100" }, { 101, u"101" },
		{ 12345, u"12345" }, { -7, u"-7" }, { -100, u"-100" },
		{ 2147483647, u"2147483647" }, { std::numeric_limits<int32>::min(), u"-2147483648" },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(ToString(c.v), String(c.text));
		EXPECT_EQ(Format(c.v), String(c.text));
	}
}

TEST(NumberTextTest, DecimalWriter64)
{
	// One writer is used throughout: view shows the latest number only, so "0" must leave nothing
	// of the 20 characters before it. Both 64-bit limits take 20 characters, the longest text
	// possible.
	DecimalWriter w;
	EXPECT_EQ(StringView(w.writeUnsigned(std::numeric_limits<uint64>::max())), StringView(u"18446744073709551615"));
	EXPECT_EQ(w.view(), StringView(u"18446744073709551615"));
	w.writeSigned(std::numeric_limits<int64>::min());
	EXPECT_EQ(w.view(), StringView(u"-9223372036854775808"));
	w.writeUnsigned(0);
	EXPECT_EQ(w.view(), StringView(u"0"));
}

TEST(NumberTextTest, DoubleFixed)
{
	struct Case { double v; int32 decimals; const char16_t* text; };
	const double inf = std::numeric_limits<double>::infinity();
	// The second number is an upper limit on decimals: zeros at the end of the fraction go, but
	// those of 100 stay. A negative limit acts as 0, so 1.6 with -4 gives "2". A value that rounds
	// to zero loses its minus sign. 1e300 is written with all digits of the double nearest to it.
	const Case cases[] = {
		{ 1.5, 2, u"1.5" },
		{ 2.0, 3, u"2" },
		{ 0.0123, 3, u"0.012" },
		{ 0.001, 2, u"0" },
		{ -0.001, 2, u"0" },
		{ -0.0, 2, u"0" },
		{ -1.6, 0, u"-2" },
		{ 1.6, -4, u"2" },
		{ 100.0, 2, u"100" },
		{ 100.0, 0, u"100" },
		{ 0.0, 0, u"0" },
		{ 1023.999, 0, u"1024" },
		{ -12.25, 1, u"-12.2" }, // exact tie in binary rounds to even
		{ 0.5, 3, u"0.5" },
		{ 1e300, 1, u"1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160" },
		{ inf, 2, u"inf" },
		{ -inf, 2, u"-inf" },
		{ std::nan(""), 2, u"nan" },
	};
	for (const Case& c : cases) EXPECT_EQ(ToString(c.v, c.decimals), String(c.text)) << c.v << " " << c.decimals;
	// More decimals than any caller asks for still gives the value, without the zeros.
	EXPECT_EQ(ToString(0.25, 100000), String(u"0.25"));
}

TEST(FormatTest, JoinsWithNothingBetween)
{
	EXPECT_EQ(Format(12, u" | ", 3), String(u"12 | 3"));
	// A char16_t is text, not a number: it gives "+" and not its code.
	EXPECT_EQ(Format(u'+', 5), String(u"+5"));
	EXPECT_EQ(Format(String(u"a"), StringView(u"b"), u"c", u'd'), String(u"abcd"));
	EXPECT_EQ(Format(), String());
	const char16_t* nothing = nullptr;
	// A null text pointer adds nothing.
	EXPECT_EQ(Format(u"x", nothing, u"y"), String(u"xy"));
	EXPECT_EQ(Format(uint32(4000000000u), int64(-1)), String(u"4000000000-1"));
}

TEST(NumberTextTest, ZeroPad)
{
	EXPECT_EQ(ZeroPad(5, 3), String(u"005"));
	// The width is a minimum, so a longer number is never cut.
	EXPECT_EQ(ZeroPad(2019, 2), String(u"2019"));
	EXPECT_EQ(ZeroPad(7, 4, u' '), String(u"   7"));
}

TEST(NumberTextTest, ParseWith32BitRules)
{
	struct Case { const char16_t* text; Optional<uint32> u; Optional<int32> s; };
	// The octal 0640 is 6 * 64 + 4 * 8 = 416. Unsigned results wrap for a minus sign only while
	// the digits fit in 32 bits: -2147483649 gives 4294967296 - 2147483649 = 2147483647, while
	// -99999999999 stops at the maximum. Signed results stop at the nearest limit. Text without
	// any digit gives no value, not 0.
	const Case cases[] = {
		{ u"640", 640u, 640 },
		{ u"  \t+42px", 42u, 42 },
		{ u"0640", 416u, 416 },          // a leading 0 is octal
		{ u"0x1F", 31u, 31 },
		{ u"0X", 0u, 0 },                // no hex digit: the 0 alone
		{ u"089", 0u, 0 },               // octal stops at the 8
		{ u"-1", 4294967295u, -1 },      // unsigned negation wraps in 32 bits
		{ u"4294967295", 4294967295u, 2147483647 },
		{ u"4294967296", 4294967295u, 2147483647 },
		{ u"99999999999999999999999", 4294967295u, 2147483647 },
		{ u"-2147483648", 2147483648u, std::numeric_limits<int32>::min() },
		{ u"-2147483649", 2147483647u, std::numeric_limits<int32>::min() },
		{ u"-99999999999", 4294967295u, std::numeric_limits<int32>::min() },
		{ u"", {}, {} },
		{ u"px", {}, {} },
		{ u"-", {}, {} },
		{ u"0x", 0u, 0 },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(ParseUInt32(c.text), c.u) << Unicode::ToUTF8(c.text);
		EXPECT_EQ(ParseInt32(c.text), c.s) << Unicode::ToUTF8(c.text);
	}
	EXPECT_EQ(ParseUInt32(u"ff", 16), Optional<uint32>(255u));
	// An explicit base 10 turns the octal rule off, so the same text now gives 640.
	EXPECT_EQ(ParseInt32(u"0640", 10), Optional<int32>(640));
	// 1 is not a usable base, so there is no value although the text has digits.
	EXPECT_FALSE(ParseInt32(u"12", 1).has_value());
}
