/*
 * Checks how Image stores, resizes, moves, halves and byte-swaps its pixels, mostly against values
 * worked out by hand. Halving is compared pixel for pixel with ReferenceHalf, a scalar loop, over
 * pictures from Noise, which repeat for a given seed. Those two vectorised operations run under
 * several vector widths, chosen by a call that belongs to no single image, so the tests that lower
 * the limit set it back to 512 at their end.
 */
#include <algorithm>
#include <random>
#include <gtest/gtest.h>
#include <Engine/Image/Image.hpp>
#include "ImageTestSupport.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	// The half-size step as a plain loop: each output pixel bilinear in single precision, clamped and truncated.
	Image ReferenceHalf(const Image& source)
	{
		// The source needs at least one pixel: the sides are unsigned, so w - 1 and h - 1 would
		// wrap round at zero.
		const uint32 w = source.width(), h = source.height();
		const uint32 nw = std::max<uint32>(w / 2, 1), nh = std::max<uint32>(h / 2, 1);
		// Maps the last output pixel onto the last source pixel: 9 to 4 gives 8 / 3. With one
		// output pixel the divisor is held at 1 and only index 0 is sampled, so the scale has no
		// effect.
		const float sx = float(w - 1) / float(std::max<uint32>(nw - 1, 1)), sy = float(h - 1) / float(std::max<uint32>(nh - 1, 1));
		Image result(nw, nh);
		for (uint32 j = 0; j < nh; ++j)
		{
			const float fy = sy * float(j);
			// The upper neighbour repeats the last row at the edge, and min also holds back a
			// product rounded past it. With 9 rows, fy = 8 gives y0 = y1 = 8 and dy = 0.
			const uint32 y0 = std::min(uint32(fy), h - 1), y1 = std::min(y0 + 1, h - 1);
			const float dy = fy - float(y0);
			for (uint32 i = 0; i < nw; ++i)
			{
				const float fx = sx * float(i);
				const uint32 x0 = std::min(uint32(fx), w - 1), x1 = std::min(x0 + 1, w - 1);
				const float dx = fx - float(x0);
				// Channels are reached by index from r, which relies on the four bytes of a Color
				// lying together with r first.
				const uint8 *p00 = &source[y0][x0].r, *p10 = &source[y0][x1].r, *p01 = &source[y1][x0].r, *p11 = &source[y1][x1].r;
				for (int c = 0; c < 4; ++c)
				{
					// The results are compared exactly, so the form of this sum matters: an
					// algebraically equal one can round differently and truncate to another byte.
					const float v = dy * ((1.0f - dx) * p01[c] + dx * p11[c]) + (1.0f - dy) * (dx * p10[c] + (1.0f - dx) * p00[c]);
					(&result[j][i].r)[c] = uint8(std::clamp(v, 0.0f, 255.0f));
				}
			}
		}
		return result;
	}

	// The standard fixes the mt19937 sequence, so a failing size can be reproduced from its seed
	// on any platform.
	Image Noise(uint32 w, uint32 h, uint32 seed)
	{
		Image image(w, h);
		std::mt19937 rng(seed);
		for (Color& c : image)
		{
			const uint32 v = rng();
			// Every fourth pixel at the ends of the range, where rounding past them would show.
			c = v % 4 == 0 ? Color(255, 0, 255, 0) : Color(uint8(v), uint8(v >> 8), uint8(v >> 16), uint8(v >> 24));
		}
		return image;
	}
}

TEST(Image, SidesAboveTheLimitGiveAnEmptyImage)
{
	// The limit of 8192 is inclusive: one more on either side gives an empty image, while the
	// largest square below is still allocated in full.
	EXPECT_TRUE(Image(8193, 1).isEmpty());
	EXPECT_TRUE(Image(1, 8193, Color(1, 2, 3)).isEmpty());
	EXPECT_TRUE(Image(0, 5).isEmpty());
	EXPECT_EQ(Image(3, 2).data()[5], Color(0, 0, 0, 0));

	const Image big(8192, 8192);
	EXPECT_EQ(big.num_pixels(), 67108864u);
}

TEST(Image, ResizeKeepsElementsAndAssignWithTheSameSizeDoesNotRefill)
{
	// The fill colour of assign() applies only when the size changes, so the pixel edited here has
	// to survive the second call.
	Image image(2, 2, Color(9, 9, 9, 9));
	image.data()[3] = Color(1, 2, 3, 4);
	image.assign(2, 2, Color(7, 7, 7, 7));
	EXPECT_EQ(image.data()[0], Color(9, 9, 9, 9));
	EXPECT_EQ(image.data()[3], Color(1, 2, 3, 4));

	// Elements keep their linear index, not their place in the picture: index 3 was row 1, column
	// 1 at width 2 and is row 1, column 0 at width 3.
	image.resize(3, 2);
	ASSERT_EQ(image.num_pixels(), 6u);
	EXPECT_EQ(image.data()[3], Color(1, 2, 3, 4));
	EXPECT_EQ(image.data()[5], Color(0, 0, 0, 0));

	// A refused size empties the image; it does not keep the old picture.
	image.resize(9000, 2);
	EXPECT_TRUE(image.isEmpty());
	EXPECT_EQ(image.width(), 0u);
}

TEST(Image, MoveLeavesTheSourceEmptyAndSwapRBExchangesBytes)
{
	Image a(2, 1, Color(10, 20, 30, 40));
	a.swapRB();
	EXPECT_EQ(a.data()[1], Color(30, 20, 10, 40));
	// Reading the moved-from image is intended: its sides must drop to zero along with its pixels.
	Image b(std::move(a));
	EXPECT_EQ(b.width(), 2u);
	EXPECT_TRUE(a.isEmpty());
	EXPECT_EQ(a.width(), 0u);
}

TEST(Image, GrayscaleTruncates)
{
	// The weighted sum for white must not fall just short of 255, as truncation would then give
	// 254. Red 10 gives 2.99 and so 2.
	EXPECT_EQ(Color(255, 255, 255).grayscale(), 255);
	EXPECT_EQ(Color(0, 0, 0).grayscale(), 0);
	EXPECT_EQ(Color(0, 3, 0).grayscale(), 1); // 1.761
	EXPECT_EQ(Color(10, 0, 0).grayscale(), 2);
}

TEST(ImageProcessing, UnspecifiedPicksAreaOnlyBelowHalfASide)
{
	struct Case { uint32 w, h; Interpolation expected; };
	// Exactly half, 50 of 100, still counts as Lanczos; one side at 49 is enough for Area,
	// whatever the other side is.
	const Case cases[] = {
		{ 50, 50, Interpolation::Lanczos },
		{ 49, 100, Interpolation::Area },
		{ 100, 49, Interpolation::Area },
		{ 200, 200, Interpolation::Lanczos },
	};
	for (const Case& c : cases)
		EXPECT_EQ(ImageProcessing::ResolveInterpolation(Interpolation::Unspecified, 100, 100, c.w, c.h), c.expected) << c.w << "x" << c.h;
	EXPECT_EQ(ImageProcessing::ResolveInterpolation(Interpolation::Cubic, 100, 100, 10, 10), Interpolation::Cubic);
	// An out-of-range code must not reach the vision library, which would throw.
	EXPECT_EQ(ImageProcessing::ResolveInterpolation(static_cast<Interpolation>(77), 100, 100, 10, 10), Interpolation::Area);
}

TEST(ImageProcessing, ResizeClampsSidesAndHandlesEmptyAndSameObject)
{
	const Image source = Pattern(16, 8, false);
	Image dst;
	ImageProcessing::Resize(source, dst, 0, 0);
	EXPECT_EQ(dst.width(), 1u);
	EXPECT_EQ(dst.height(), 1u);
	ImageProcessing::Resize(source, dst, 10000, 10);
	EXPECT_EQ(dst.width(), 8192u);
	EXPECT_EQ(dst.height(), 10u);
	ImageProcessing::Resize(source, dst, 16, 8);
	EXPECT_TRUE(SamePixels(dst, source));
	// dst still holds the picture of the previous call, so this shows that an empty source clears
	// it.
	ImageProcessing::Resize(Image(), dst, 4, 4);
	EXPECT_TRUE(dst.isEmpty());

	// With one object as source and destination, the result must not overwrite pixels that are
	// still to be read.
	Image self = source;
	ImageProcessing::Resize(self, self, 8, 4, Interpolation::Nearest);
	EXPECT_EQ(self.width(), 8u);
	EXPECT_EQ(self.height(), 4u);
}

TEST(ImageProcessing, ScalingAUniformImageKeepsItsColourForEveryFilter)
{
	// 40x30 to 17x61 shrinks one side and enlarges the other, so each filter is tried both ways.
	// Weights that did not add up to one would shift the colour or the alpha.
	const Image source(40, 30, Color(12, 200, 99, 180));
	for (int code = 0; code <= 5; ++code)
	{
		const Image out = source.scaled(17, 61, static_cast<Interpolation>(code));
		ASSERT_EQ(out.width(), 17u);
		ASSERT_EQ(out.height(), 61u);
		for (const Color& c : out)
			ASSERT_EQ(c, Color(12, 200, 99, 180)) << "filter " << code;
	}
}

TEST(Image, FittedKeepsTheAspectRatio)
{
	const Image image(400, 200, Color(1, 1, 1));
	struct Case { int32 w, h; bool up; uint32 ew, eh; };
	// The smaller ratio decides: 400x200 into 100x100 scales by 0.25, and into 1000x1000 by 2.5 if
	// enlarging is allowed. At width 1 the height would be 0.5, and it has to end as 1, not zero.
	const Case cases[] = {
		{ 100, 100, true, 100, 50 },
		{ 1000, 1000, false, 400, 200 },
		{ 1000, 1000, true, 1000, 500 },
		{ 1, 1000, true, 1, 1 },
	};
	for (const Case& c : cases)
	{
		const Image out = image.fitted(c.w, c.h, c.up);
		EXPECT_EQ(out.width(), c.ew) << c.w << "x" << c.h;
		EXPECT_EQ(out.height(), c.eh) << c.w << "x" << c.h;
	}
	EXPECT_TRUE(Image().fitted(100, 100).isEmpty());
}

TEST(Image, DownsampleHalfMapsFirstAndLastPixels)
{
	Image one(1, 1, Color(5, 6, 7, 8));
	EXPECT_TRUE(SamePixels(one.downsampleHalf(), one));

	// A side of 3 halves to 1, and a single output pixel takes the first source pixel, not an
	// average.
	Image threeByTwo = Pattern(3, 2, true);
	const Image small = threeByTwo.downsampleHalf();
	ASSERT_EQ(small.num_pixels(), 1u);
	EXPECT_EQ(small.data()[0], threeByTwo.data()[0]);

	Image four = Pattern(4, 4, true);
	const Image half = four.downsampleHalf();
	ASSERT_EQ(half.width(), 2u);
	EXPECT_EQ(half[1][1], four[3][3]);
	EXPECT_EQ(half[0][0], four[0][0]);

	// Between the ends the weights follow the bilinear formula: 9 -> 4 samples a ramp at 0, 8/3, 16/3 and 8.
	Image ramp(9, 1);
	// Steps of 30 give round results: position 8/3 mixes 60 and 90 by one third and two thirds,
	// which is 80.
	for (uint32 x = 0; x < 9; ++x)
		ramp[0][x] = Color(uint8(x * 30), 0, 0, 255);
	const Image r = ramp.downsampleHalf();
	ASSERT_EQ(r.width(), 4u);
	EXPECT_EQ(r[0][1].r, 80);
	EXPECT_EQ(r[0][2].r, 160);
	EXPECT_EQ(r[0][3].r, 240);
	EXPECT_TRUE(Image().downsampleHalf().isEmpty());
}

TEST(Image, DownsampleHalfKeepsItsPixelsForEverySize)
{
	struct Case { uint32 w, h; };
	const Case cases[] = { { 1, 1 }, { 2, 1 }, { 1, 2 }, { 1, 9 }, { 9, 1 }, { 3, 3 }, { 5, 7 }, { 17, 13 }, { 64, 64 }, { 301, 2 },
		{ 2, 301 }, { 1920, 1080 }, { 1023, 767 } };
	for (const int32 bits : { 512, 256, 128, 0 })
	{
		detail::LimitImageVectorsForTesting(bits);
		for (const Case& c : cases)
		{
			// The seed depends on the size alone, so each vector limit gets the same picture.
			const Image source = Noise(c.w, c.h, c.w * 31 + c.h);
			EXPECT_TRUE(SamePixels(source.downsampleHalf(), ReferenceHalf(source))) << c.w << "x" << c.h << ", " << bits << "-bit vectors";
		}
	}
	// The checks in the loop are EXPECTs, which do not leave the test, so a mismatch cannot skip
	// this reset.
	detail::LimitImageVectorsForTesting(512);
}

TEST(Image, SwapRBExchangesRedAndBlueOfEveryPixelForEverySize)
{
	for (const int32 bits : { 512, 256, 128, 0 })
	{
		detail::LimitImageVectorsForTesting(bits);
		// Sizes around the vectors' 4 and 8 pixels, so that every path ends with a tail.
		for (const uint32 w : { 1u, 3u, 4u, 7u, 9u, 13u, 33u, 640u })
		{
			const Image source = Noise(w, 3, w);
			Image swapped = source;
			swapped.swapRB();
			// Counting the mismatches gives one message for a size instead of one for every wrong
			// pixel.
			int wrong = 0;
			for (std::size_t i = 0; i < source.num_pixels(); ++i)
			{
				const Color a = source.data()[i], b = swapped.data()[i];
				wrong += b != Color(a.b, a.g, a.r, a.a);
			}
			EXPECT_EQ(wrong, 0) << w << " x 3, " << bits << "-bit vectors";
		}
	}
	detail::LimitImageVectorsForTesting(512);
}

TEST(Image, SavingAnEmptyImageLogsAndFails)
{
	LogCapture messages;
	TempFolder folder;
	EXPECT_FALSE(Image().save(folder.path("empty.png")));
	EXPECT_TRUE(messages.saw(83, LogLevel::Fail));
	EXPECT_FALSE(folder.exists("empty.png"));
	EXPECT_EQ(Image().encodePNG().size(), 0);
	EXPECT_EQ(Image().encodeJPEG().size(), 0);
}
