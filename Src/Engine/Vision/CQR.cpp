/*
 * Turns text or bytes into QR symbols through libqrencode, loaded at run time, and reads a symbol
 * out of an image through the platform's decoder. Encoding has two halves: encodePrepared() or
 * encodeBytes() obtains a Symbol from the library, and imageOf() or versionOf() takes what is
 * needed from it and frees it. init() has to run first; until then encoding gives an empty result
 * and decode() returns false.
 */
#include "CQR.hpp"
#include <climits>
#include <new>
#include "../Core/Log.hpp"
#include "../../Platform/Vision/QrDecoder.hpp"

namespace tvl
{
	namespace
	{
		constexpr const char* LibraryName = "Engine/dll/libqrencode/libqrencode.dll";

		// The encoder's segment modes.
		constexpr int ModeNumeric = 0;
		constexpr int ModeAlphanumeric = 1;
		constexpr int Mode8Bit = 2;
		constexpr int ModeKanji = 3;

		bool IsAlphanumeric(char16_t c)
		{
			if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
				return true;
			// With the digits and capitals these nine signs make up the 45 characters of the QR
			// alphanumeric mode.
			for (const char16_t s : StringView(u" $%*+-./:"))
				if (c == s)
					return true;
			return false;
		}

		// The decoder reports the mode indicators of the QR standard, 1, 2, 4 and 8, not the
		// encoder's numbering from 0 to 3 above.
		QRMode ModeOf(int dataType)
		{
			switch (dataType)
			{
			case 1: return QRMode::Numeric;
			case 2: return QRMode::Alphanumeric;
			case 4: return QRMode::Binary;
			case 8: return QRMode::Kanji;
			default: return QRMode::Unknown;
			}
		}

		String TextOf(const std::vector<uint8>& payload, QRMode mode)
		{
			const char* bytes = reinterpret_cast<const char*>(payload.data());
			switch (mode)
			{
			case QRMode::Numeric:
			case QRMode::Alphanumeric:
				return Unicode::WidenAscii(std::string_view(bytes, payload.size()));
			// The same code page that encodePrepared() uses for Kanji, so both directions agree on
			// one thread setting.
			case QRMode::Kanji:
				return Unicode::NarrowToWide(bytes, payload.size(), Unicode::ThreadAnsiCodePage);
			default:
				return Unicode::FromUTF8(bytes, payload.size());
			}
		}
	}

	ITovelQR* ITovelQR::Create()
	{
		return new CQR();
	}

	CQR::CQR() = default;
	CQR::~CQR() = default;

	bool CQR::init()
	{
		if (!m_library.open(LibraryName))
		{
			Log(LogLevel::Error, u"Engine/dll/libqrencode/libqrencode.dll のロードに失敗しました。");
			return false;
		}
		// Gathered in a local and stored only when the seven functions are found. One non-null
		// pointer, m_encoder.free, therefore tells the later calls that the whole set is there.
		Encoder e;
		e.encodeString = m_library.function<decltype(e.encodeString)>("QRcode_encodeString");
		e.inputNew2 = m_library.function<decltype(e.inputNew2)>("QRinput_new2");
		e.inputAppend = m_library.function<decltype(e.inputAppend)>("QRinput_append");
		e.encodeInput = m_library.function<decltype(e.encodeInput)>("QRcode_encodeInput");
		e.inputFree = m_library.function<decltype(e.inputFree)>("QRinput_free");
		e.encodeData = m_library.function<decltype(e.encodeData)>("QRcode_encodeData");
		e.free = m_library.function<decltype(e.free)>("QRcode_free");
		if (!e.encodeString || !e.inputNew2 || !e.inputAppend || !e.encodeInput || !e.inputFree || !e.encodeData || !e.free)
			return false;
		m_encoder = e;
		m_decoder.reset(new (std::nothrow) platform::QrDecoder());
		return m_decoder != nullptr;
	}

	CQR::Symbol* CQR::encodePrepared(const String& text, QRMode mode, QRECLevel level, int version)
	{
		if (!m_encoder.free || text.empty() || text.size() > INT_MAX)
			return nullptr;
		switch (mode)
		{
		case QRMode::Numeric:
		case QRMode::Alphanumeric:
		{
			// The alphanumeric mode has capitals only, so "ab1" is encoded as "AB1". One character
			// outside the mode's set refuses the whole text.
			const String prepared = mode == QRMode::Alphanumeric ? text.uppercased() : text;
			for (const char16_t c : prepared)
				if (mode == QRMode::Numeric ? !(c >= u'0' && c <= u'9') : !IsAlphanumeric(c))
					return nullptr;
			const std::string bytes = Unicode::NarrowAscii(prepared);
			// encodeString() would split the text into modes of its own choice; an input with a
			// single segment keeps the mode asked for.
			void* input = m_encoder.inputNew2(version, int(level));
			if (!input)
				return nullptr;
			Symbol* symbol = nullptr;
			const int segmentMode = mode == QRMode::Numeric ? ModeNumeric : ModeAlphanumeric;
			if (m_encoder.inputAppend(input, segmentMode, int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data())) == 0)
				symbol = m_encoder.encodeInput(input);
			// Freed whether or not encoding worked; the symbol does not depend on it.
			m_encoder.inputFree(input);
			return symbol;
		}
		case QRMode::Binary:
		case QRMode::Kanji:
		{
			// The encoder takes a NUL-terminated string: a text holding U+0000 would be cut short
			// and still reported as encoded.
			if (text.find(u'\0') != String::npos)
				return nullptr;
			const bool kanji = mode == QRMode::Kanji;
			const std::string bytes = kanji ? Unicode::WideToNarrow(text.data(), text.size(), Unicode::ThreadAnsiCodePage) : Unicode::ToUTF8(text);
			if (bytes.empty())
				return nullptr;
			// The last argument keeps letter case; with 0 small letters would be encoded as
			// capitals.
			return m_encoder.encodeString(bytes.c_str(), version, int(level), kanji ? ModeKanji : Mode8Bit, 1);
		}
		default:
			return nullptr;
		}
	}

	// The size is passed explicitly, so zero bytes may occur in the data, unlike in text. The
	// limit is there because the encoder takes an int.
	CQR::Symbol* CQR::encodeBytes(const void* data, std::size_t size, QRECLevel level, int version)
	{
		if (!m_encoder.free || !data || size == 0 || size > INT_MAX)
			return nullptr;
		return m_encoder.encodeData(int(size), static_cast<const unsigned char*>(data), version, int(level));
	}

	// Takes over the symbol and frees it even when it is refused; the result is then an empty
	// image.
	Image CQR::imageOf(Symbol* symbol, const Optional<int32>& version)
	{
		Image image;
		if (!symbol)
			return image;
		// The encoder enlarges a version too small for the data rather than refusing: a symbol
		// other than the one asked for is no answer.
		const bool asked = !version || symbol->version == *version;
		// A symbol's side is 17 + 4 x version modules, 21 for version 1 and 177 for version 40.
		// The loop below reads width x width bytes and relies on this check.
		const bool wellFormed = symbol->data && symbol->version >= 1 && symbol->version <= 40 && symbol->width == 17 + 4 * symbol->version;
		if (asked && wellFormed)
		{
			const uint32 width = uint32(symbol->width);
			image.assign(width, width, Color(255, 255, 255, 255));
			Color* pixels = image.data();
			// Bit 0 of a module's byte is its colour, 1 for black; the other bits describe its
			// role and are ignored. One module becomes one pixel, with no quiet margin added.
			for (std::size_t i = 0; i < std::size_t(width) * width; ++i)
				if (symbol->data[i] & 1)
					pixels[i] = Color(0, 0, 0, 255);
		}
		m_encoder.free(symbol);
		return image;
	}

	Optional<int32> CQR::versionOf(Symbol* symbol)
	{
		if (!symbol)
			return none;
		// Read before the symbol is freed.
		const int32 version = symbol->version;
		m_encoder.free(symbol);
		return version;
	}

	Optional<int32> CQR::versionForText(const String& text, QRMode mode, QRECLevel level)
	{
		// Version 0 lets the encoder choose the smallest version that holds the data, which is the
		// answer sought.
		return versionOf(encodePrepared(text, mode, level, 0));
	}

	Optional<int32> CQR::versionForBinary(const void* data, std::size_t size, QRECLevel level)
	{
		return versionOf(encodeBytes(data, size, level, 0));
	}

	Image CQR::encodeText(const String& text, QRMode mode, QRECLevel level, const Optional<int32>& version)
	{
		// The version goes in twice: as a number for the encoder, 0 meaning its own choice, and as
		// given for imageOf() to compare. Asking for 1 with a text that needs 3 gives an empty
		// image.
		return imageOf(encodePrepared(text, mode, level, version.value_or(0)), version);
	}

	Image CQR::encodeBinary(const void* data, std::size_t size, QRECLevel level, const Optional<int32>& version)
	{
		return imageOf(encodeBytes(data, size, level, version.value_or(0)), version);
	}

	bool CQR::decode(const Image& image, QRDecodeResult& result)
	{
		if (image.isEmpty() || !m_decoder)
			return false;
		if (image.width() != m_decoderWidth || image.height() != m_decoderHeight)
		{
			if (!m_decoder->resize(int(image.width()), int(image.height())))
			{
				// The remembered size is dropped, so the next image, whatever its size, tries the
				// resize again.
				m_decoderWidth = m_decoderHeight = 0;
				return false;
			}
			m_decoderWidth = image.width();
			m_decoderHeight = image.height();
		}
		uint8* grey = m_decoder->buffer();
		const Color* pixels = image.data();
		for (std::size_t i = 0; i < image.num_pixels(); ++i)
			grey[i] = uint8(pixels[i].grayscale());

		// Only the first symbol located, index 0, is decoded, however many the image holds.
		if (m_decoder->locate() == 0)
			return false;
		platform::QrCode code;
		if (!m_decoder->decode(0, code))
			return false;

		// The result is first written here, so a refusal above leaves the caller's record as it
		// was.
		for (std::size_t i = 0; i < 4; ++i)
			result.corners[i] = Vec2{ code.corners[i].x, code.corners[i].y };
		result.mode = ModeOf(code.dataType);
		result.version = code.version;
		result.ecLevel = code.ecLevel;
		result.text = TextOf(code.payload, result.mode);
		result.data = MemoryReader(code.payload.data(), int64(code.payload.size()));
		return true;
	}
}
