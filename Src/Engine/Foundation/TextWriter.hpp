#pragma once
#include <memory>
#include "IWriter.hpp"
#include "String.hpp"
#include "TextEncoding.hpp"

namespace tvl
{
	// Writes text files with a BOM in ANSI, UTF-8 or UTF-16. Copies share the open file.
	class TextWriter
	{
	public:
		TextWriter();
		// Appending to a file with content keeps that file's encoding, whatever is passed.
		TextWriter(const String& path, OpenMode mode = OpenMode::Trunc, TextEncoding encoding = TextEncoding::UTF8);

		// Opens with OpenMode::Trunc; logs message 22 on failure.
		bool open(const String& path, TextEncoding encoding = TextEncoding::UTF8);
		void close();
		bool isOpened() const;

		// ANSI writes LF as CR LF; the Unicode encodings write line ends as they are.
		void write(StringView text);
		// The text, then CR LF.
		void writeln(StringView text);

		class CTextWriter;

	private:
		std::shared_ptr<CTextWriter> pImpl;
	};
}
