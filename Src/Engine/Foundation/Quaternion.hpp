/*
 * Holds four floats that default to the identity rotation.
 */
#pragma once

namespace tvl
{
	struct Quaternion
	{
		float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
		constexpr bool operator==(const Quaternion&) const = default;
	};
}
