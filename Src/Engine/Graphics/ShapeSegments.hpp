#pragma once
#include <cmath>
#include <numbers>
#include "../Foundation/Types.hpp"

// Segment counts of curved 2D shapes from their size in screen pixels. A NaN size counts as 0, so that
// no NaN reaches an integer conversion.
namespace tvl::shape
{
	namespace detail
	{
		// trunc(min(v, cap)); NaN and negative values give 0.
		template <class T>
		constexpr uint16 TruncCapped(T v, T cap)
		{
			if (!(v > 0))
				return 0;
			return uint16(v < cap ? v : cap);
		}
	}

	// Circles and rings.
	constexpr uint16 CircleSegments(float x)
	{
		if (!(x > 1.0f))
			return 4;
		if (x <= 6.0f)
			return 7;
		if (x <= 8.0f)
			return 11;
		return detail::TruncCapped(x * 0.225f + 18.0f, 255.0f);
	}

	// Filled circles and ellipses.
	constexpr uint16 FanSegments(float x)
	{
		return detail::TruncCapped((x > 0.0f ? x : 0.0f) * 0.225f + 18.0f, 255.0f);
	}

	// Pies: the circle's count scaled by the part of a half turn the angle covers, at least 3.
	inline uint16 ArcSegments(float x, float angle)
	{
		const float n = float(CircleSegments(x));
		const float f = std::fmin(std::fabs(angle) / std::numbers::pi_v<float>, 1.0f);
		const uint16 m = detail::TruncCapped(n * f, 255.0f);
		return m > 3 ? m : 3;
	}

	// Rounded corners.
	constexpr uint16 CornerSegments(double x)
	{
		if (!(x > 1.0))
			return 3;
		if (x <= 6.0)
			return 5;
		if (x <= 12.0)
			return 8;
		return detail::TruncCapped(x * 0.2 + 6.0, 64.0);
	}
}
