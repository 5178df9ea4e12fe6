#pragma once
#include <memory>
#include "Optional.hpp"
#include "String.hpp"
#include "TextEncoding.hpp"

namespace tvl
{
	// Reads text files line by line; the BOM decides the encoding unless one is forced. Copies share the open file.
	class TextReader
	{
	public:
		TextReader();
		explicit TextReader(const String& path, const Optional<TextEncoding>& encoding = none);

		// Closes an open file first; logs message 17 when the file cannot be opened.
		bool open(const String& path, const Optional<TextEncoding>& encoding = none);
		bool isOpened() const;
		bool isEOF() const;

		// The next line without its line end; false at the end of the file, leaving the line unchanged.
		// A read that fails ends the file there: the line it cut is not given, and hasReadError() tells it.
		bool readLine(String& line);

		// True once a read failed part-way (logged with the file's name); cleared by open.
		bool hasReadError() const;

		// The full path of the opened file.
		String path() const;

		class CTextReader;

	private:
		std::shared_ptr<CTextReader> pImpl;
	};
}
