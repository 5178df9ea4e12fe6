#pragma once
#include "Types.hpp"

namespace tvl
{
	struct Point
	{
		int32 x = 0, y = 0;
		constexpr bool operator==(const Point&) const = default;
	};

	struct Size
	{
		int32 width = 0, height = 0;
		constexpr bool operator==(const Size&) const = default;
	};

	struct Rect
	{
		int32 x = 0, y = 0, w = 0, h = 0;
		constexpr bool operator==(const Rect&) const = default;
	};
}
