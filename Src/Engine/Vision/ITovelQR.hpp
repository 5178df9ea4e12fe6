#pragma once
#include <array>
#include <cstddef>
#include "../Core/EngineFwd.hpp"
#include "../Foundation/Geometry.hpp"
#include "../Foundation/MemoryReader.hpp"
#include "../Foundation/Optional.hpp"
#include "../Foundation/String.hpp"
#include "../Image/Image.hpp"

namespace tvl
{
	enum class QRMode : int32
	{
		Numeric = 0,
		Alphanumeric = 1,
		Binary = 2,
		Kanji = 3,
		Unknown = 4,
	};

	// The encoder's numbering, passed to it unchanged.
	enum class QRECLevel : int32
	{
		L = 0,
		M = 1,
		Q = 2,
		H = 3,
	};

	struct QRDecodeResult
	{
		std::array<Vec2, 4> corners{};
		String text;
		MemoryReader data;
		QRMode mode = QRMode::Unknown;
		// 1..40.
		int32 version = 0;
		// As the format information encodes it: M 0, L 1, H 2, Q 3.
		int32 ecLevel = 0;
	};

	class ITovelQR
	{
	public:
		static ITovelQR* Create();

		virtual ~ITovelQR() = default;
		virtual bool init() = 0;
		virtual Optional<int32> versionForText(const String& text, QRMode mode, QRECLevel level) = 0;
		virtual Optional<int32> versionForBinary(const void* data, std::size_t size, QRECLevel level) = 0;
		virtual Image encodeText(const String& text, QRMode mode, QRECLevel level, const Optional<int32>& version) = 0;
		virtual Image encodeBinary(const void* data, std::size_t size, QRECLevel level, const Optional<int32>& version) = 0;
		// One thread at a time: the decoder and its buffer are shared.
		virtual bool decode(const Image& image, QRDecodeResult& result) = 0;
	};
}
