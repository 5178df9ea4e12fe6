#pragma once
#include <cmath>
#include "Geometry.hpp"
#include "Types.hpp"

namespace tvl
{
	// One RGBA pixel; the byte order in memory is the order of an RGBA image row.
	struct Color
	{
		uint8 r = 0, g = 0, b = 0, a = 255;

		constexpr Color() = default;
		constexpr Color(uint8 r_, uint8 g_, uint8 b_, uint8 a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}

		constexpr bool operator==(const Color&) const = default;

		// Luma truncated toward zero, 0..255.
		constexpr int32 grayscale() const { return static_cast<int32>(0.299 * r + 0.587 * g + 0.114 * b); }
	};

	static_assert(sizeof(Color) == 4);

	// Colour for computation (lights, fog, blending); channels may leave 0..1.
	struct ColorF
	{
		double r = 0.0, g = 0.0, b = 0.0, a = 1.0;

		constexpr ColorF() = default;
		constexpr ColorF(double r_, double g_, double b_, double a_ = 1.0) : r(r_), g(g_), b(b_), a(a_) {}
		constexpr ColorF(Color c) : r(c.r / 255.0), g(c.g / 255.0), b(c.b / 255.0), a(c.a / 255.0) {}

		constexpr bool operator==(const ColorF&) const = default;

		// A NaN channel fails both range tests and would reach the cast: it maps to 0 instead.
		static constexpr uint8 ToByte(double c)
		{
			if (c >= 1.0) return 255;
			if (c > 0.0) return static_cast<uint8>(c * 255.0 + 0.5);
			return 0;
		}

		constexpr Color toColor() const { return Color(ToByte(r), ToByte(g), ToByte(b), ToByte(a)); }

		constexpr Vec3 rgb() const { return Vec3{ r, g, b }; }

		ColorF gamma(double x) const
		{
			if (x == 0.0) return ColorF(0.0, 0.0, 0.0, a);
			const double e = 1.0 / x;
			return ColorF(std::pow(r, e), std::pow(g, e), std::pow(b, e), a);
		}
	};
}
