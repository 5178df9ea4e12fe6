#pragma once
#include <array>
#include <cstdint>
#include <vector>

namespace tvl::platform
{
	struct QrPoint
	{
		double x = 0.0, y = 0.0;
	};

	// What the module grid of a located symbol tells beyond its payload.
	struct QrGridInfo
	{
		int version = 0;        // 1..40; 0 when no version fits the grid
		int ecLevel = -1;       // the format information's two bits: M 0, L 1, H 2, Q 3
		int dataType = 0;       // the highest segment type read: 1 numeric, 2 alphanumeric, 4 byte, 8 kanji
		bool payloadRead = false;
		// The segments' characters as bytes: digits and alphanumerics as ASCII, kanji as Shift-JIS.
		std::vector<std::uint8_t> payload;
	};

	// Reads the symbol whose outer corners are given (the top-left finder's corner first, then
	// clockwise) from a grey image: its version, error-correction level and data segments. The data
	// codewords are read without error correction, so a damaged symbol may give no payload. With the
	// payload already known (from a decoder that corrects errors), the grid whose segments give
	// exactly those bytes is taken; when none does, the best-fitting version comes without payload.
	QrGridInfo ReadQrGrid(const std::uint8_t* grey, int width, int height, const std::array<QrPoint, 4>& corners,
		const std::vector<std::uint8_t>* expected = nullptr);
}
