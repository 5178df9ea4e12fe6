#pragma once
#include <memory>
#include "Optional.hpp"
#include "String.hpp"

namespace tvl
{
	// Reads a whole INI file at open into a sorted table of "Section.key" names and their values.
	class INIReader
	{
	public:
		INIReader();

		// Logs messages 34 to 38 with the line of the first error, then 32; the reader then stays closed.
		// A read that fails part-way fails it as well (the read's own line, then 32).
		bool open(const String& path);

		// The value of the first entry of that exact name.
		Optional<String> getValue(StringView name) const;

		class CINIReader;

	private:
		std::shared_ptr<CINIReader> pImpl;
	};
}
