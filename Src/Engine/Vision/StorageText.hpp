#pragma once
#include <cstddef>
#include <string>

namespace tvl
{
	// Whether a file in the vision library's storage formats (XML, YAML, JSON) is safe to hand to the
	// library. Its parser crashes rather than failing on some text: a NUL byte, or an attribute's '='
	// with nothing but white space after it to the end. So only a readable file of at most limit bytes
	// passes (what the parse allocates grows with the text), with no control bytes but tab, line feed
	// and carriage return, and not ending in '='.
	bool IsPlainStorageText(const std::string& path, std::size_t limit);
}
