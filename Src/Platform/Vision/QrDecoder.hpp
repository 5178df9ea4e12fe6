#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace tvl::platform
{
	struct QrPoint
	{
		double x = 0.0, y = 0.0;
	};

	struct QrCode
	{
		std::array<QrPoint, 4> corners{}; // top-left finder's corner first, then clockwise
		int version = 0;                  // 1..40
		int ecLevel = 0;                  // M 0, L 1, H 2, Q 3
		int dataType = 0;                 // 1 numeric, 2 alphanumeric, 4 byte, 8 kanji, 0 unknown
		std::vector<std::uint8_t> payload;
	};

	// Locates and decodes QR codes in a grey buffer that the caller fills.
	class QrDecoder
	{
	public:
		QrDecoder() = default;
		QrDecoder(const QrDecoder&) = delete;
		QrDecoder& operator=(const QrDecoder&) = delete;

		// False when the size is not positive or the buffer cannot be had.
		bool resize(int width, int height);
		std::uint8_t* buffer() { return m_grey.data(); }

		// Finds the codes in the buffer; the number found.
		int locate();
		// The code's fields; false when it is not there.
		bool decode(int index, QrCode& code) const;

	private:
		int m_width = 0;
		int m_height = 0;
		std::vector<std::uint8_t> m_grey;
		std::vector<QrCode> m_found;
	};
}
