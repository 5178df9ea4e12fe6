#pragma once
#include <cstddef>
#include <string>

// Legacy code-page text through iconv. A character the target cannot hold becomes "?" and
// the conversion goes on, so one odd character never loses the whole text.
namespace tvl::platform
{
	// False (and the output emptied) when the code page is not available.
	bool Utf16ToCodePage(const char16_t* text, std::size_t length, const char* codePage, std::string& out);
	bool CodePageToUtf16(const char* bytes, std::size_t length, const char* codePage, std::u16string& out);
}
