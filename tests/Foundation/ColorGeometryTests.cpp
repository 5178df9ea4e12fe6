/*
 * Pins down exact results of the colour and geometry value types, from byte order and rounding to
 * edge pixels and vertex pointers. Colours go from double channels to bytes and back, so the
 * rounding rule and its inverse are tested as a pair. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <Engine/Foundation/Color.hpp>
#include <Engine/Foundation/Geometry.hpp>
#include <Engine/Foundation/Palette.hpp>

using namespace tvl;

TEST(ColorTest, LayoutIsRgbaBytes)
{
	const Color c(1, 2, 3, 4);
	uint8 bytes[4];
	std::memcpy(bytes, &c, 4);
	EXPECT_EQ(bytes[0], 1);
	EXPECT_EQ(bytes[1], 2);
	EXPECT_EQ(bytes[2], 3);
	EXPECT_EQ(bytes[3], 4);
}

TEST(ColorTest, ToColorChannels)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	const double inf = std::numeric_limits<double>::infinity();
	struct Case { double in; uint8 out; };
	// A channel is scaled by 255, rounded to nearest and clamped: 0.5 gives 127.5 and so 128,
	// 0.998 gives 254.49 and so 254. NaN of either sign must end as 0.
	const Case cases[] = {
		{ 0.5, 128 }, { 1.0, 255 }, { -0.2, 0 }, { 0.999, 255 }, { 0.998, 254 }, { 0.0, 0 },
		{ 1.0 / 255, 1 }, { 0.49 / 255, 0 }, { 254.6 / 255, 255 }, { 254.4 / 255, 254 }, { 7.0, 255 },
		{ nan, 0 }, { -nan, 0 }, { inf, 255 }, { -inf, 0 },
	};
	for (const Case& c : cases)
	{
		EXPECT_EQ(ColorF(c.in, 0, 0, 0).toColor().r, c.out) << c.in;
		EXPECT_EQ(ColorF(0, 0, 0, c.in).toColor().a, c.out) << c.in;
	}
	EXPECT_EQ(ColorF(0.5, 1.0, -0.2, 0.999).toColor(), Color(128, 255, 0, 255));
}

TEST(ColorTest, ByteRoundTrip)
{
	for (int v = 0; v < 256; ++v)
	{
		const Color c(uint8(v), uint8(255 - v), uint8(v ^ 0x55), uint8(v));
		EXPECT_EQ(ColorF(c).toColor(), c) << v;
	}
	// Compared exactly, so the byte has to be divided by 255; a multiplication by a rounded
	// reciprocal could differ in the last bit.
	EXPECT_EQ(ColorF(Color(11, 22, 33, 255)).b, 33.0 / 255);
}

TEST(ColorTest, GammaAndRgb)
{
	const ColorF c(0.25, 0.5, 1.0, 0.3);
	const ColorF g = c.gamma(2.2);
	EXPECT_NEAR(g.r, 0.5325, 1e-4);
	EXPECT_NEAR(g.g, 0.7297, 1e-4);
	EXPECT_DOUBLE_EQ(g.b, 1.0);
	EXPECT_DOUBLE_EQ(g.a, 0.3);
	// Zero needs a case of its own: the exponent 1/0 is infinite, and pow(1.0, inf) would leave
	// blue at 1.
	EXPECT_EQ(c.gamma(0), ColorF(0, 0, 0, 0.3));
	const ColorF linear = c.gamma(1 / 2.2);
	EXPECT_NEAR(linear.g, std::pow(0.5, 2.2), 1e-12);
	EXPECT_EQ(c.rgb(), (Vec3{ 0.25, 0.5, 1.0 }));
}

TEST(ColorTest, Palette)
{
	EXPECT_EQ(Palette::Black, Color(0, 0, 0, 255));
	EXPECT_EQ(Palette::Gray, Color(128, 128, 128, 255));
	EXPECT_EQ(Palette::White, Color(255, 255, 255, 255));
	EXPECT_EQ(Palette::Yellow, Color(255, 255, 0, 255));
	EXPECT_EQ(Palette::Orange, Color(255, 165, 0, 255));
	EXPECT_EQ(Palette::Aqua, Palette::Cyan);
	EXPECT_EQ(Palette::Fuchsia, Palette::Magenta);
}

TEST(GeometryTest, RectBottomEdge)
{
	const Rect r{ 10, 20, 30, 40 };
	// Edges are the last pixels inside: x ends at 10 + 30 - 1 = 39 and y at 20 + 40 - 1 = 59. The
	// line runs from right to left.
	EXPECT_EQ(r.bottom(), (Line{ Vec2{ 39, 59 }, Vec2{ 10, 59 } }));
	static_assert(sizeof(Point) == sizeof(Size));
}

TEST(GeometryTest, PolygonSharesDetail)
{
	EXPECT_TRUE(Polygon().outer().empty());

	const std::vector<Vec2> outer{ { 0, 0 }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
	const Polygon plain(outer, {}, { 0, 1, 2, 0, 2, 3 }, RectF{ 0, 0, 10, 10 });
	EXPECT_TRUE(plain.detail().vertexPointers.empty());
	EXPECT_EQ(plain.indices().size(), 6u);

	Polygon holed(outer, { { { 2, 2 }, { 4, 2 }, { 4, 4 } }, { { 6, 6 }, { 8, 6 } } }, { 0, 1, 4 }, RectF{ 0, 0, 10, 10 });
	const Polygon copy = holed;
	// With the original reset, the pointers must still lead into the vertices that the copy holds.
	holed = Polygon();
	const auto& ptrs = copy.detail().vertexPointers;
	// Outer ring first, then the holes in order: 4 + 3 + 2 = 9, so the second hole starts at index
	// 7.
	ASSERT_EQ(ptrs.size(), 9u);
	EXPECT_EQ(*ptrs[0], (Vec2{ 0, 0 }));
	EXPECT_EQ(*ptrs[4], (Vec2{ 2, 2 }));
	EXPECT_EQ(*ptrs[8], (Vec2{ 8, 6 }));
	EXPECT_EQ(ptrs[3], &copy.outer()[3]);
	EXPECT_EQ(ptrs[7], &copy.holes()[1][0]);
	EXPECT_EQ(copy.boundingRect(), (RectF{ 0, 0, 10, 10 }));
}
