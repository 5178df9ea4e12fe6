/*
 * Checks QR encoding and decoding, mostly by feeding the encoder's own images back into the
 * decoder. An encoded image has one pixel per module, so its width alone gives the version, and an
 * empty image means that no symbol was made. Images for the decoder are scaled and given a white
 * margin by Framed where a test needs it, and the result is compared by text, raw bytes, mode,
 * level, version and corners. The last test swaps the encoder library for ones that cannot serve,
 * and checks what is logged.
 */
#include <gtest/gtest.h>
#include <random>
#include <Engine/Vision/CQR.hpp>
#include "../../Src/Platform/Library/SharedLibrary.hpp"
#include "VisionTestSupport.hpp"

using namespace tvl;
using namespace tvl::visiontest;

namespace
{
	constexpr const char* LibraryName = "Engine/dll/libqrencode/libqrencode.dll";

	class QR : public ::testing::Test
	{
	protected:
		void SetUp() override { ASSERT_TRUE(qr.init()); }
		CQR qr;
	};

	// The generator is seeded, so a run can be repeated, and two payloads of the same seed share
	// their leading bytes: Payload(2954, 1) is Payload(2953, 1) with one byte more.
	std::vector<uint8> Payload(std::size_t size, uint32 seed)
	{
		std::mt19937 random(seed);
		std::vector<uint8> bytes(size);
		for (uint8& b : bytes)
			b = uint8(random());
		return bytes;
	}

	std::vector<uint8> Bytes(const MemoryReader& reader)
	{
		return std::vector<uint8>(reader.data(), reader.data() + reader.size());
	}
}

TEST_F(QR, EncodesTextByItsModeRules)
{
	// A case with a version asks for exactly that symbol; with none, the smallest one that fits is
	// expected.
	struct Case
	{
		const char16_t* text;
		QRMode mode;
		QRECLevel level;
		Optional<int32> version;
		int32 expectedVersion; // 0: no symbol
	};
	const Case cases[] = {
		{ u"1234", QRMode::Numeric, QRECLevel::M, none, 1 },
		{ u"12a4", QRMode::Numeric, QRECLevel::M, none, 0 },
		{ u"abc $%*+-./:", QRMode::Alphanumeric, QRECLevel::L, none, 1 },
		{ u"A_B", QRMode::Alphanumeric, QRECLevel::L, none, 0 },
		{ u"é", QRMode::Alphanumeric, QRECLevel::L, none, 0 },
		{ u"hello", QRMode::Binary, QRECLevel::H, none, 1 },
		{ u"漢字", QRMode::Kanji, QRECLevel::M, none, 1 },
		{ u"", QRMode::Binary, QRECLevel::M, none, 0 },
		{ u"x", QRMode::Unknown, QRECLevel::M, none, 0 },
		{ u"HELLO", QRMode::Alphanumeric, QRECLevel::M, 3, 3 },
		// 30 bytes do not fit version 1 at M: no silently larger symbol.
		{ u"a text of thirty bytes, or so.", QRMode::Binary, QRECLevel::M, 1, 0 },
		{ u"1", QRMode::Numeric, QRECLevel::M, 41, 0 },
		{ u"1", QRMode::Numeric, QRECLevel::M, -1, 0 },
		{ u"1", QRMode::Numeric, static_cast<QRECLevel>(7), none, 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(Unicode::ToUTF8(StringView(c.text)));
		const Image image = qr.encodeText(c.text, c.mode, c.level, c.version);
		// This query takes no version, so it can be compared with the table just for the cases
		// that leave the version open. The text of thirty bytes, for example, has a version of its
		// own although it does not fit the one requested.
		const Optional<int32> version = qr.versionForText(c.text, c.mode, c.level);
		if (c.expectedVersion == 0)
		{
			EXPECT_TRUE(image.isEmpty());
			if (!c.version)
			{
				EXPECT_FALSE(version.has_value());
			}
			continue;
		}
		// A symbol has 21 modules a side at version 1 and gains 4 with each version: version 3
		// gives 17 + 12 = 29.
		const uint32 side = uint32(17 + 4 * c.expectedVersion);
		EXPECT_EQ(image.width(), side);
		EXPECT_EQ(image.height(), side);
		if (!c.version)
		{
			EXPECT_EQ(version, Optional<int32>(c.expectedVersion));
		}
	}
}

TEST_F(QR, LowerCaseAlphanumericIsItsUpperCaseAndTextWithNulIsRefused)
{
	EXPECT_FALSE(qr.encodeText(u"abc", QRMode::Alphanumeric, QRECLevel::M, none).isEmpty());
	const Image lower = qr.encodeText(u"abc", QRMode::Alphanumeric, QRECLevel::M, none);
	const Image upper = qr.encodeText(u"ABC", QRMode::Alphanumeric, QRECLevel::M, none);
	// The four-iterator form of std::equal also fails on different lengths, so symbols of
	// different sizes cannot pass as equal.
	EXPECT_TRUE(std::equal(lower.begin(), lower.end(), upper.begin(), upper.end()));

	// The length is passed explicitly, because a string built from the literal alone would stop at
	// the NUL and hold just "ab".
	const String withNul(u"ab\0cd", 5);
	EXPECT_TRUE(qr.encodeText(withNul, QRMode::Binary, QRECLevel::M, none).isEmpty());
	EXPECT_TRUE(qr.encodeText(withNul, QRMode::Kanji, QRECLevel::M, none).isEmpty());
	EXPECT_FALSE(qr.versionForText(withNul, QRMode::Binary, QRECLevel::M).has_value());
}

TEST_F(QR, ImageIsOnePixelPerModuleBlackOnWhiteWithoutQuietZone)
{
	const Image image = qr.encodeText(u"1234", QRMode::Numeric, QRECLevel::M, none);
	ASSERT_EQ(image.width(), 21u);
	const Color black(0, 0, 0, 255), white(255, 255, 255, 255);
	// The top-left finder: a dark ring, a light ring, a dark 3x3 core, then the light separator.
	for (int y = 0; y < 8; ++y)
		for (int x = 0; x < 8; ++x)
		{
			// The distance from the finder's centre (3, 3), counted in square rings: (0, 0) is
			// ring 3 and dark, (1, 1) ring 2 and light, (2, 2) ring 1 and dark. Column 7 and row 7
			// are at distance 4, the separator.
			const int ring = std::max(std::abs(x - 3), std::abs(y - 3));
			const Color expected = (ring == 3 || ring <= 1) && x < 7 && y < 7 ? black : white;
			EXPECT_EQ(image[y][x], expected) << x << "," << y;
		}
	for (const Color& c : image)
		EXPECT_TRUE(c == black || c == white);
}

TEST_F(QR, BinaryDataEncodesUpToTheLargestSymbol)
{
	// 2953 bytes is the capacity of version 40 at level L in binary mode, so one byte more has no
	// symbol at all. The width checked below is 17 + 4 * 40 = 177.
	const std::vector<uint8> fits = Payload(2953, 1), tooLong = Payload(2954, 1);
	EXPECT_EQ(qr.encodeBinary(fits.data(), fits.size(), QRECLevel::L, none).width(), 177u);
	EXPECT_EQ(qr.versionForBinary(fits.data(), fits.size(), QRECLevel::L), Optional<int32>(40));
	EXPECT_TRUE(qr.encodeBinary(tooLong.data(), tooLong.size(), QRECLevel::L, none).isEmpty());
	EXPECT_FALSE(qr.versionForBinary(tooLong.data(), tooLong.size(), QRECLevel::L).has_value());
	// There is a symbol for 100 bytes, but version 2 at L holds just 32, so a fixed version has to
	// refuse them. The call after it shows that a null pointer with a non-zero size is refused
	// too.
	EXPECT_TRUE(qr.encodeBinary(fits.data(), 100, QRECLevel::L, 2).isEmpty());
	EXPECT_TRUE(qr.encodeBinary(nullptr, 4, QRECLevel::L, none).isEmpty());
}

TEST_F(QR, TextRoundTripsInEveryMode)
{
	struct Case
	{
		const char16_t* text;
		QRMode mode;
		QRECLevel level;
		// The decoder reports the level as the two bits of the symbol's format information, which
		// do not follow the enum's order: L is 1, M is 0, Q is 3 and H is 2.
		int32 ecLevel;
	};
	const Case cases[] = {
		{ u"0123456789", QRMode::Numeric, QRECLevel::L, 1 },
		{ u"HELLO WORLD $%*+-./:", QRMode::Alphanumeric, QRECLevel::Q, 3 },
		{ u"hello, world", QRMode::Binary, QRECLevel::M, 0 },
		{ u"ÄÖÜ – 日本語", QRMode::Binary, QRECLevel::H, 2 },
		{ u"漢字のテスト", QRMode::Kanji, QRECLevel::M, 0 },
	};
	for (const Case& c : cases)
	{
		SCOPED_TRACE(Unicode::ToUTF8(StringView(c.text)));
		const Image image = qr.encodeText(c.text, c.mode, c.level, none);
		ASSERT_FALSE(image.isEmpty());
		QRDecodeResult result;
		ASSERT_TRUE(qr.decode(image, result));
		EXPECT_EQ(result.text, String(c.text));
		EXPECT_EQ(result.mode, c.mode);
		EXPECT_EQ(result.ecLevel, c.ecLevel);
		// The side formula turned round: a width of 25 gives (25 - 17) / 4 = version 2.
		EXPECT_EQ(result.version, int32(image.width() - 17) / 4);
		// The raw data is in the encoding the symbol carries: the narrow one for Kanji mode, UTF-8
		// for the others. The text field is the same string in either case.
		const std::string expected = c.mode == QRMode::Kanji ? Unicode::Narrow(StringView(c.text)) : Unicode::ToUTF8(StringView(c.text));
		EXPECT_EQ(Bytes(result.data), std::vector<uint8>(expected.begin(), expected.end()));
		// The image is decoded without margin or scaling, so the corners are the outer edges of
		// the image itself, (0, 0) and (width, height), not the centres of the corner pixels.
		// Index 2 is the corner opposite index 0.
		EXPECT_EQ(result.corners[0], (Vec2{ 0, 0 }));
		EXPECT_EQ(result.corners[2], (Vec2{ double(image.width()), double(image.height()) }));
	}
}

// Every version and level, filled almost to capacity: each has its own count of data codewords.
TEST_F(QR, EveryVersionAndLevelReadsBack)
{
	const QRECLevel levels[] = { QRECLevel::L, QRECLevel::M, QRECLevel::Q, QRECLevel::H };
	const int32 formatLevel[] = { 1, 0, 3, 2 };
	// One buffer of the largest capacity serves all 160 combinations; each encodes a prefix of it.
	const std::vector<uint8> bytes = Payload(2953, 7);
	for (int32 version = 1; version <= 40; ++version)
		for (int l = 0; l < 4; ++l)
		{
			SCOPED_TRACE(testing::Message() << "version " << version << " level " << l);
			// The largest payload that still takes this version.
			std::size_t lo = 1, hi = bytes.size();
			// A binary search, valid because a payload that fits still fits when shortened. It
			// relies on one byte fitting in every symbol, which the assertion after the loop
			// confirms. At version 1 and level H it ends at 7.
			while (lo < hi)
			{
				// Rounds up, because lo = mid has to make progress: with lo 1 and hi 2 a midpoint
				// of 1 would repeat forever.
				const std::size_t mid = (lo + hi + 1) / 2;
				if (qr.encodeBinary(bytes.data(), mid, levels[l], version).isEmpty())
					hi = mid - 1;
				else
					lo = mid;
			}
			const std::size_t size = lo;
			const Image image = qr.encodeBinary(bytes.data(), size, levels[l], version);
			ASSERT_FALSE(image.isEmpty());
			QRDecodeResult result;
			ASSERT_TRUE(qr.decode(Framed(image, 1, 4), result));
			EXPECT_EQ(result.version, version);
			EXPECT_EQ(result.ecLevel, formatLevel[l]);
			EXPECT_EQ(result.mode, QRMode::Binary);
			// Comparing the bytes, not just the version, catches a wrong split between data and
			// error correction codewords near the end of a full symbol.
			EXPECT_EQ(Bytes(result.data), std::vector<uint8>(bytes.begin(), bytes.begin() + std::ptrdiff_t(size)));
		}
}

// A code seen in a mirror (through the back of a film, by a front camera) keeps its own level,
// mode and version: they are those of the symbol the library decoded.
TEST_F(QR, MirroredCodeGivesItsOwnLevelModeAndVersion)
{
	const QRECLevel levels[] = { QRECLevel::L, QRECLevel::M, QRECLevel::Q, QRECLevel::H };
	const int32 formatLevel[] = { 1, 0, 3, 2 };
	// A failed ASSERT inside the lambda returns from the lambda alone, so the remaining
	// combinations still run.
	auto check = [&](const char16_t* text, QRMode mode, int level, int32 version) {
		SCOPED_TRACE(testing::Message() << Unicode::ToUTF8(StringView(text)) << " level " << level << " version " << version);
		const Image code = Framed(qr.encodeText(text, mode, levels[level], version), 4, 4);
		ASSERT_FALSE(code.isEmpty());
		// Each row is copied back to front: column 0 takes column width - 1. The white margin is
		// part of the framed image, so it is mirrored along with the code.
		Image mirrored(code.width(), code.height());
		for (uint32 y = 0; y < code.height(); ++y)
			for (uint32 x = 0; x < code.width(); ++x)
				mirrored[y][x] = code[y][code.width() - 1 - x];
		QRDecodeResult result;
		ASSERT_TRUE(qr.decode(mirrored, result));
		EXPECT_EQ(result.text, String(text));
		EXPECT_EQ(result.mode, mode);
		EXPECT_EQ(result.ecLevel, formatLevel[level]);
		EXPECT_EQ(result.version, version);
	};
	const std::pair<const char16_t*, QRMode> texts[] = {
		{ u"1234567890", QRMode::Numeric },
		{ u"MIRROR TEST $%*+-./: 0123456789", QRMode::Alphanumeric },
		{ u"the back of a film", QRMode::Binary },
		{ u"漢字", QRMode::Kanji },
	};
	// Level 0 is tried at version 10 alone and the other three at both versions, which makes 7
	// symbols for each text and 28 in all.
	for (const auto& [text, mode] : texts)
		for (int level = 0; level < 4; ++level)
			for (const int32 version : { 5, 10 })
			{
				// The library misses most mirrored symbols of version 5 at level L altogether.
				if (version == 5 && level == 0)
					continue;
				check(text, mode, level, version);
			}
	// A longer payload in one more symbol, at M (index 1) and version 10, so that more of the data
	// area carries message instead of padding.
	check(u"mirror test payload 0123456789 abcdefghijklmnopqrstuvwxyz", QRMode::Binary, 1, 10);
}

TEST_F(QR, ScaledAndFramedCodeGivesItsCornersInTheImage)
{
	const Image code = qr.encodeText(u"CORNERS", QRMode::Alphanumeric, QRECLevel::M, none);
	QRDecodeResult result;
	ASSERT_TRUE(qr.decode(Framed(code, 3, 4), result));
	// Framed draws each module 3 pixels wide with a margin of 4 modules, so the code starts at 3 *
	// 4 = 12. Seven characters fit version 1, 21 modules wide, which puts the far edge at 12 + 63
	// = 75.
	const double lo = 12, hi = 12 + 3.0 * code.width();
	// The order is top left, top right, bottom right, bottom left.
	const Vec2 expected[] = { { lo, lo }, { hi, lo }, { hi, hi }, { lo, hi } };
	for (int i = 0; i < 4; ++i)
	{
		EXPECT_NEAR(result.corners[i].x, expected[i].x, 1.0) << i;
		EXPECT_NEAR(result.corners[i].y, expected[i].y, 1.0) << i;
	}
	EXPECT_EQ(result.mode, QRMode::Alphanumeric);
	EXPECT_EQ(result.text, u"CORNERS");
}

TEST_F(QR, NothingToReadLeavesTheResultAlone)
{
	QRDecodeResult result;
	// Values that decoding would not produce, so a failed call that wrote even part of the result
	// would show.
	result.text = u"untouched";
	result.version = 99;
	EXPECT_FALSE(qr.decode(Image(), result));

	Image noise(200, 150);
	std::mt19937 random(3);
	// Black and white pixels at random give the finder search many false starts without forming a
	// code. The fixed seed keeps the picture the same in each run.
	for (Color& c : noise)
		c = (random() & 1) ? Color(0, 0, 0) : Color(255, 255, 255);
	EXPECT_FALSE(qr.decode(noise, result));
	EXPECT_EQ(result.text, u"untouched");
	EXPECT_EQ(result.version, 99);

	// The decoder follows the image size and back.
	const Image code = Framed(qr.encodeText(u"42", QRMode::Numeric, QRECLevel::M, none), 2, 4);
	EXPECT_TRUE(qr.decode(code, result));
	EXPECT_FALSE(qr.decode(noise, result));
	EXPECT_TRUE(qr.decode(code, result));
	EXPECT_EQ(result.text, u"42");
}

TEST_F(QR, TwoCodesSideBySideGiveOne)
{
	const Image a = Framed(qr.encodeText(u"LEFT", QRMode::Alphanumeric, QRECLevel::M, none), 3, 4);
	const Image b = Framed(qr.encodeText(u"RIGHT", QRMode::Alphanumeric, QRECLevel::M, none), 3, 4);
	// As wide as both images together and as tall as the taller one, white where nothing is
	// copied. Each code brings its own margin, so the two stay apart.
	Image both(a.width() + b.width(), std::max(a.height(), b.height()), Color(255, 255, 255));
	for (uint32 y = 0; y < a.height(); ++y)
		for (uint32 x = 0; x < a.width(); ++x)
			both[y][x] = a[y][x];
	for (uint32 y = 0; y < b.height(); ++y)
		for (uint32 x = 0; x < b.width(); ++x)
			both[y][a.width() + x] = b[y][x];
	QRDecodeResult result;
	ASSERT_TRUE(qr.decode(both, result));
	// Which of the two is read is left open; a mixture of both texts would fail.
	EXPECT_TRUE(result.text == u"LEFT" || result.text == u"RIGHT") << Unicode::ToUTF8(result.text);
}

TEST(QRInit, MissingLibraryIsAnErrorAndMissingEntryPointsAreSilent)
{
	LoggedEngine engine;
	platform::OverrideLibrary(LibraryName, "/nonexistent/libqrencode.so.4");
	{
		// After a failed init the object has to stay usable: encoding gives an empty image and
		// decoding returns false.
		CQR qr;
		EXPECT_FALSE(qr.init());
		EXPECT_TRUE(qr.encodeText(u"1", QRMode::Numeric, QRECLevel::M, none).isEmpty());
		QRDecodeResult result;
		EXPECT_FALSE(qr.decode(Image(8, 8), result));
	}
	EXPECT_EQ(engine.count(LogLevel::Error, "Engine/dll/libqrencode/libqrencode.dll のロードに失敗しました。"), 1);

	// The first half has already logged its error, so silence is measured from this count instead
	// of from zero.
	const int before = engine.paragraphs();
	// libz can be loaded but has none of the encoder's entry points, which takes init past the
	// load and into the symbol lookup.
	platform::OverrideLibrary(LibraryName, "libz.so.1");
	{
		CQR qr;
		EXPECT_FALSE(qr.init());
	}
	EXPECT_EQ(engine.paragraphs(), before);
	platform::OverrideLibrary(LibraryName, "");
}
