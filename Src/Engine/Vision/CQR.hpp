/*
 * Declares the QR encoder and decoder object. It keeps a table of functions from the loaded
 * library, used by the encoding methods through the private helpers, and a separate decoder whose
 * working size is remembered between images.
 */
#pragma once
#include <memory>
#include <string>
#include "ITovelQR.hpp"
#include "../../Platform/Library/SharedLibrary.hpp"

namespace tvl::platform
{
	class QrDecoder;
}

namespace tvl
{
	class CQR final : public ITovelQR
	{
	public:
		CQR();
		// Defined in the source file, where QrDecoder is a complete type; the unique_ptr member
		// could not delete it here.
		~CQR() override;
		bool init() override;
		Optional<int32> versionForText(const String& text, QRMode mode, QRECLevel level) override;
		Optional<int32> versionForBinary(const void* data, std::size_t size, QRECLevel level) override;
		Image encodeText(const String& text, QRMode mode, QRECLevel level, const Optional<int32>& version) override;
		Image encodeBinary(const void* data, std::size_t size, QRECLevel level, const Optional<int32>& version) override;
		bool decode(const Image& image, QRDecodeResult& result) override;

		// The encoder's symbol record.
		struct Symbol
		{
			// Order and types must match libqrencode's own record, since the library allocates and
			// fills it.
			int version;
			int width;
			unsigned char* data;
		};

	private:
		// Either wholly filled by init() or wholly null.
		struct Encoder
		{
			Symbol* (*encodeString)(const char* text, int version, int level, int hint, int caseSensitive) = nullptr;
			void* (*inputNew2)(int version, int level) = nullptr;
			int (*inputAppend)(void* input, int mode, int size, const unsigned char* data) = nullptr;
			Symbol* (*encodeInput)(void* input) = nullptr;
			void (*inputFree)(void* input) = nullptr;
			Symbol* (*encodeData)(int size, const unsigned char* data, int version, int level) = nullptr;
			void (*free)(Symbol* symbol) = nullptr;
		};

		// The symbol of the text prepared for its mode, or null; the caller frees it.
		Symbol* encodePrepared(const String& text, QRMode mode, QRECLevel level, int version);
		// As for encodePrepared(), the symbol must be freed, which imageOf() and versionOf() do.
		Symbol* encodeBytes(const void* data, std::size_t size, QRECLevel level, int version);
		Image imageOf(Symbol* symbol, const Optional<int32>& version);
		Optional<int32> versionOf(Symbol* symbol);

		platform::SharedLibrary m_library;
		Encoder m_encoder;
		std::unique_ptr<platform::QrDecoder> m_decoder;
		// The size the decoder was last prepared for; 0 forces a resize.
		uint32 m_decoderWidth = 0;
		uint32 m_decoderHeight = 0;
	};
}
