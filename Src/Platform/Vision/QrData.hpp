#pragma once
#include <cstddef>
#include <cstdint>

namespace tvl::platform
{
	// What a symbol's corrected data codewords tell beyond its payload.
	struct QrDataInfo
	{
		int version = 0;  // 1..40; 0 when no version holds that many data codewords at the level
		int dataType = 0; // the highest segment type: 1 numeric, 2 alphanumeric, 4 byte, 8 kanji; 0 unknown
	};

	// The data codewords of a version (1..40) at a level (M 0, L 1, H 2, Q 3).
	int QrDataCodewords(int version, int level);

	// The version and data type of a symbol from its data codewords (error correction already
	// applied, blocks joined) and its level as the format information numbers it (M 0, L 1, H 2,
	// Q 3): at one level every version holds a different number of data codewords. The data type
	// is 0 when the segments do not parse.
	QrDataInfo ReadQrData(const std::uint8_t* words, std::size_t count, int level);
}
