#pragma once
#include <optional>
#include "../Foundation/String.hpp"

namespace tvl
{
	// The C library's wcstol / wcstoul in base 0 ("0x" hexadecimal, a leading 0 octal) with a
	// 32-bit long: leading blanks skipped, trailing text ignored, out-of-range values clamped as the
	// C library does. Empty when no digit was converted.
	std::optional<int32> ParseLong32(StringView text);
	std::optional<uint32> ParseULong32(StringView text);
}
