#pragma once
#include "IReader.hpp"
#include "String.hpp"
#include "Types.hpp"

namespace tvl
{
	// A text file's encoding, told by its byte-order mark.
	enum class TextEncoding : int32
	{
		Unknown = 0, // the file cannot be opened
		ANSI = 1,    // no BOM: the system's multibyte code page
		UTF8 = 2,    // EF BB BF
		UTF16LE = 3, // FF FE
		UTF16BE = 4, // FE FF
	};

	// Looks at the BOM at the current position without moving it.
	TextEncoding GetTextEncoding(const IReader& reader);
	TextEncoding GetTextEncoding(const String& path);
}
