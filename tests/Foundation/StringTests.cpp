/*
 * Feeds fixed texts to String, the Unicode converters, FormatDataSize, Base64 and Optional and
 * compares the results exactly. Many tests are tables of input and expected output, so a new case
 * is a new row. The converters mark bad input by target: U+FFFD on the way to or from UTF-8, "?"
 * on the way to or from CP932. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>
#include <Engine/Foundation/MemoryReader.hpp>
#include <Engine/Foundation/Optional.hpp>
#include <Engine/Foundation/String.hpp>

using namespace tvl;

namespace
{
	// Takes ints so that values from 0x80 up need no cast in the list, and so that a zero byte or
	// a hex digit behind a byte causes no trouble as it would in a string literal. Values must fit
	// into 8 bits, since higher bits are dropped.
	std::string Bytes(std::initializer_list<int> b)
	{
		std::string s;
		for (int v : b) s.push_back(char(uint8(v)));
		return s;
	}
}

TEST(StringTest, StartsAndEndsWith)
{
	const String s(u"engine/shaders");
	EXPECT_TRUE(s.startsWith(u"engine"));
	EXPECT_TRUE(s.startsWith(u""));
	EXPECT_FALSE(s.startsWith(u"shaders"));
	EXPECT_TRUE(s.endsWith(u"shaders"));
	EXPECT_TRUE(s.endsWith(u""));
	EXPECT_FALSE(s.endsWith(u"engine"));
	// A view longer than the String is false, never a read past it.
	EXPECT_FALSE(String(u"ab").startsWith(u"abc"));
	EXPECT_FALSE(String(u"ab").endsWith(u"xab"));
	EXPECT_FALSE(String().startsWith(u"a"));
}

TEST(StringTest, CaseMappingIsAsciiOnly)
{
	const String mixed(u"AbZ az Ä ä ＡＺ ｚ 09");
	// Only A-Z and a-z are mapped. "Ä" and the full-width letters keep their form both ways, so
	// comparing lowercased texts ignores case for ASCII alone.
	EXPECT_EQ(mixed.lowercased(), String(u"abz az Ä ä ＡＺ ｚ 09"));
	EXPECT_EQ(mixed.uppercased(), String(u"ABZ AZ Ä ä ＡＺ ｚ 09"));
	EXPECT_EQ(mixed, String(u"AbZ az Ä ä ＡＺ ｚ 09")); // source unchanged
}

TEST(StringTest, Trimmed)
{
	struct Case { const char16_t* in; const char16_t* out; };
	// Trimming takes space and control characters, with U+007F to U+009F as the second range, and
	// only from the two ends: the double tab inside "inner\t\ttabs" stays.
	const Case cases[] = {
		{ u"", u"" },
		{ u" \t\r\n\u0085\u007F\u0001", u"" },
		{ u"  a b  ", u"a b" },
		{ u"\u00A0x\u00A0", u"\u00A0x\u00A0" }, // no-break space is outside both ranges
		{ u"\u009Fx\u0080", u"x" },
		{ u"\tinner\t\ttabs\n", u"inner\t\ttabs" },
	};
	for (const Case& c : cases) EXPECT_EQ(String(c.in).trimmed(), String(c.out)) << Unicode::ToUTF8(String(c.in));
}

TEST(StringTest, PadReplaceRemove)
{
	EXPECT_EQ(String(u"7").padLeft(3, u'0'), String(u"007"));
	// The width is a minimum, so a longer text is returned whole and not cut to 3.
	EXPECT_EQ(String(u"1234").padLeft(3, u'0'), String(u"1234"));
	EXPECT_EQ(String(u"").padLeft(2, u' '), String(u"  "));
	EXPECT_EQ(String(u"a\\b\\c").replaced(u'\\', u'/'), String(u"a/b/c"));
	EXPECT_EQ(String(u"a1b22c").removed_if([](char16_t c) { return c >= u'0' && c <= u'9'; }), String(u"abc"));
}

TEST(StringTest, XmlEscaped)
{
	EXPECT_EQ(String(u"a<b").xmlEscaped(), String(u"a&lt;b"));
	EXPECT_EQ(String(u"&").xmlEscaped(), String(u"&amp;"));
	// Each source character is escaped once. The "&" that "&lt;" brings in must not be escaped
	// again, or "<" would come out as "&amp;lt;".
	EXPECT_EQ(String(u"\"'<>&").xmlEscaped(), String(u"&quot;&apos;&lt;&gt;&amp;"));
	EXPECT_EQ(String(u"プレーン text").xmlEscaped(), String(u"プレーン text"));
}

TEST(StringTest, ConstructionAndJoining)
{
	// A null pointer counts as empty text in the constructor, in += and as the left side of +.
	const char16_t* nothing = nullptr;
	EXPECT_TRUE(String(nothing).empty());
	String s(u"ab");
	s += nothing;
	s += u"";
	s += u"c";
	EXPECT_EQ(s, String(u"abc"));
	EXPECT_EQ(u"x" + s, String(u"xabc"));
	EXPECT_EQ(s + u"y", String(u"abcy"));
	EXPECT_EQ(nothing + s, s);
}

TEST(UnicodeTest, Utf8RoundTrip)
{
	// The last text is given with its length, 8 + 1 + 3 = 12 units, because going by the
	// terminator would end it after "embedded".
	const String texts[] = {
		String(u""),
		String(u"ASCII only"),
		String(u"日本語のテキスト、ｶﾅ、€ and ß"),
		String(u"emoji \U0001F600 and \U0010FFFF"),
		String(u"embedded\0nul", 12),
	};
	for (const String& t : texts) EXPECT_EQ(Unicode::FromUTF8(Unicode::ToUTF8(t)), t);
	EXPECT_EQ(Unicode::ToUTF8(u"日本"), Bytes({ 0xE6, 0x97, 0xA5, 0xE6, 0x9C, 0xAC }));
	// The two UTF-16 units of the pair form one character and one four-byte sequence, not two
	// three-byte ones.
	EXPECT_EQ(Unicode::ToUTF8(u"\U0001F600"), Bytes({ 0xF0, 0x9F, 0x98, 0x80 }));
}

TEST(UnicodeTest, Utf8ReplacesBadInput)
{
	// Lone surrogates have no UTF-8 form.
	const char16_t lone[] = { u'a', 0xD800, u'b', 0xDC00 };
	// Each lone surrogate becomes U+FFFD, the bytes EF BF BD. The literal is split before "b"
	// because a hex escape would take that letter as another digit.
	EXPECT_EQ(Unicode::ToUTF8(lone, 4), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

	struct Case { std::string in; std::u16string out; };
	// A sequence that starts well but is cut off gives one U+FFFD for all its bytes, as E6 97
	// does. Where the second byte already cannot follow the lead, as 80 after E0, each byte is
	// replaced by itself. The byte that breaks a sequence is read again, so 0x41 still gives "A".
	const Case cases[] = {
		{ Bytes({ 0x80 }), u"\uFFFD" },                          // stray continuation
		{ Bytes({ 0xC0, 0xAF }), u"\uFFFD\uFFFD" },              // overlong lead
		{ Bytes({ 0xE0, 0x80, 0x80 }), u"\uFFFD\uFFFD\uFFFD" },  // overlong three-byte form
		{ Bytes({ 0xED, 0xA0, 0x80 }), u"\uFFFD\uFFFD\uFFFD" },  // encoded surrogate
		{ Bytes({ 0xF4, 0x90, 0x80, 0x80 }), u"\uFFFD\uFFFD\uFFFD\uFFFD" }, // above U+10FFFF
		{ Bytes({ 0xE6, 0x97 }), u"\uFFFD" },                    // cut off at the end
		{ Bytes({ 0xE6, 0x97, 0x41 }), u"\uFFFDA" },             // cut off by ASCII, which survives
		{ Bytes({ 0xF5, 0x41, 0xFF }), u"\uFFFDA\uFFFD" },
		{ Bytes({ 0x61, 0xF0, 0x9F, 0x98 }), u"a\uFFFD" },
	};
	for (const Case& c : cases) EXPECT_EQ(Unicode::FromUTF8(c.in), String(c.out)) << testing::PrintToString(c.in);
}

TEST(UnicodeTest, Cp932)
{
	struct Case { std::u16string wide; std::string narrow; };
	// Each row is checked in both directions, so it may hold only text that survives the round
	// trip.
	const Case cases[] = {
		{ u"日本語", Bytes({ 0x93, 0xFA, 0x96, 0x7B, 0x8C, 0xEA }) },
		{ u"ｱｲ", Bytes({ 0xB1, 0xB2 }) },
		{ u"C:\\", Bytes({ 0x43, 0x3A, 0x5C }) },
		{ u"\uFF5E", Bytes({ 0x81, 0x60 }) }, // the CP932 wave dash, not Shift_JIS's
		{ u"abc", "abc" },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(Unicode::Narrow(c.wide), c.narrow);
		EXPECT_EQ(Unicode::Widen(c.narrow), String(c.wide));
	}
}

TEST(UnicodeTest, Cp932UnconvertibleBecomesQuestionMark)
{
	EXPECT_EQ(Unicode::Narrow(u"a€b"), "a?b");
	// A pair the code page lacks is one character and one "?".
	EXPECT_EQ(Unicode::Narrow(u"x\U0001F600y"), "x?y");
	const char16_t lone[] = { u'a', 0xD800 };
	EXPECT_EQ(Unicode::Narrow(lone, 2), "a?");
	// A lead byte with a bad trail, and a lead byte at the very end.
	EXPECT_EQ(Unicode::Widen(Bytes({ 0x41, 0x81, 0x20, 0x42 })), String(u"A? B"));
	// In the check above, the lead 0x81 becomes "?" and its bad trail 0x20 is kept as a space.
	// Here no trail follows, and the lead alone gives one "?".
	EXPECT_EQ(Unicode::Widen(Bytes({ 0x41, 0x93 })), String(u"A?"));
	// Long text crosses the converter's buffer many times.
	String longText;
	// Each round adds two bytes for 日 and one "?" for the euro sign, which makes 15000 bytes in
	// 5000 rounds.
	for (int i = 0; i < 5000; ++i) longText += u"日€";
	const std::string narrow = Unicode::Narrow(longText);
	ASSERT_EQ(narrow.size(), 15000u);
	EXPECT_EQ(narrow.substr(0, 6), Bytes({ 0x93, 0xFA, 0x3F, 0x93, 0xFA, 0x3F }));
}

TEST(UnicodeTest, AsciiAndCodePageEntryPoints)
{
	// Only the low byte of each unit is kept, so U+0141 turns into 0x41, an "A". The function
	// suits text known to be ASCII.
	EXPECT_EQ(Unicode::NarrowAscii(u"QR\u0141"), Bytes({ 'Q', 'R', 0x41 }));
	EXPECT_EQ(Unicode::WidenAscii("0123AZ"), String(u"0123AZ"));
	EXPECT_EQ(Unicode::WideToNarrow(u"é", 1, Unicode::CodePage::UTF8), Bytes({ 0xC3, 0xA9 }));
	EXPECT_EQ(Unicode::NarrowToWide("\xC3\xA9", 2, Unicode::CodePage::UTF8), String(u"é"));
	// Null input gives an empty result even with a length of 4, and so does a length of 0 with
	// real text.
	EXPECT_TRUE(Unicode::NarrowToWide(nullptr, 4, Unicode::CodePage::CP932).empty());
	EXPECT_TRUE(Unicode::WideToNarrow(u"abc", 0, Unicode::CodePage::CP932).empty());
	// The OS takes UTF-8 paths.
	EXPECT_EQ(String(u"データ/a.txt").narrow(), Unicode::ToUTF8(u"データ/a.txt"));
}

TEST(FormatDataSizeTest, Units)
{
	struct Case { int64 bytes; const char16_t* text; };
	// The unit is chosen before rounding: 1048575 is below 1 MiB, so it stays in KiB and its
	// 1023.999 rounds to 1024. A fraction shows only if there is one: 1536 / 1024 gives 1.5, 10240
	// gives plain 10.
	const Case cases[] = {
		{ 0, u"0B" },
		{ 9, u"9B" },
		{ 1023, u"1023B" },
		{ 1024, u"1KiB" },
		{ 1536, u"1.5KiB" },
		{ 10240, u"10KiB" },
		{ 1048575, u"1024KiB" },
		{ 1048576, u"1MiB" },
		{ 5368709120, u"5GiB" },
		{ -5, u"-5B" },
		{ std::numeric_limits<int64>::max(), u"8EiB" },
	};
	for (const Case& c : cases) EXPECT_EQ(FormatDataSize(c.bytes), String(c.text)) << c.bytes;
}

TEST(Base64Test, Rfc4648Vectors)
{
	struct Case { const char* in; const char16_t* out; };
	// One byte left over at the end gives two "=", two bytes give one, and a full group of three
	// gives none.
	const Case cases[] = {
		{ "", u"" }, { "f", u"Zg==" }, { "fo", u"Zm8=" }, { "foo", u"Zm9v" },
		{ "foob", u"Zm9vYg==" }, { "fooba", u"Zm9vYmE=" }, { "foobar", u"Zm9vYmFy" },
	};
	for (const Case& c : cases) EXPECT_EQ(Base64::Encode(c.in, std::char_traits<char>::length(c.in)), String(c.out)) << c.in;

	// The bits of 00 FF FE split into 0, 15, 63 and 62, which reach the alphabet's last two
	// characters, "/" and "+".
	const uint8 all[] = { 0x00, 0xFF, 0xFE, 0x3E, 0x3F };
	EXPECT_EQ(Base64::Encode(all, sizeof(all)), String(u"AP/+Pj8="));
	EXPECT_EQ(Base64::Encode(MemoryReader("foobar", 6)), String(u"Zm9vYmFy"));
	EXPECT_TRUE(Base64::Encode(MemoryReader()).empty());
}

TEST(OptionalTest, ValueAccessAndAssignment)
{
	Optional<String> empty;
	EXPECT_FALSE(empty.has_value());
	// Caught by hand instead of with EXPECT_THROW, so that the text and the exact type can both be
	// checked while the handler takes the std::exception base.
	try
	{
		(void)empty.value();
		FAIL() << "no exception";
	}
	catch (const std::exception& e)
	{
		EXPECT_STREQ(e.what(), "bad access");
		EXPECT_NE(dynamic_cast<const bad_optional_access*>(&e), nullptr);
	}

	Optional<String> set = String(u"value");
	Optional<String> target = String(u"old");
	// Assigning an empty Optional drops the value held before; it does not keep "old".
	target = empty;
	EXPECT_FALSE(target.has_value());
	target = set;
	ASSERT_TRUE(target.has_value());
	EXPECT_EQ(target.value(), String(u"value"));
	set.value() += u"!";
	EXPECT_EQ(*target, String(u"value")); // copies are independent
	target.reset();
	EXPECT_FALSE(target);
	target.emplace(u"new");
	EXPECT_EQ(*target, String(u"new"));
	EXPECT_EQ(empty.value_or(String(u"fallback")), String(u"fallback"));
}
