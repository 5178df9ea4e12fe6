#include "TextEncoding.hpp"
#include "BinaryReader.hpp"

namespace tvl
{
	TextEncoding GetTextEncoding(const IReader& reader)
	{
		if (!reader.isOpened())
			return TextEncoding::Unknown;
		uint8 bom[3] = {};
		const int64 n = reader.lookahead(bom, 3);
		if (n >= 3 && bom[0] == 0xEF && bom[1] == 0xBB && bom[2] == 0xBF)
			return TextEncoding::UTF8;
		if (n >= 2 && bom[0] == 0xFF && bom[1] == 0xFE)
			return TextEncoding::UTF16LE;
		if (n >= 2 && bom[0] == 0xFE && bom[1] == 0xFF)
			return TextEncoding::UTF16BE;
		return TextEncoding::ANSI;
	}

	TextEncoding GetTextEncoding(const String& path)
	{
		const BinaryReader reader(path);
		const TextEncoding encoding = GetTextEncoding(reader);
		// A file whose first bytes cannot be read is as good as one that cannot be opened.
		return reader.hasReadError() ? TextEncoding::Unknown : encoding;
	}
}
