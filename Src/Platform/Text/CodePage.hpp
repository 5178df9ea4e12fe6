#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Legacy code-page text through iconv. A character the target cannot hold becomes "?" and
// the conversion goes on, so one odd character never loses the whole text. Without memory for the
// converter or the text they throw std::bad_alloc, as the strings do.
namespace tvl::platform
{
	// False (and the output emptied) when the code page is not available.
	bool Utf16ToCodePage(const char16_t* text, std::size_t length, const char* codePage, std::string& out);
	bool CodePageToUtf16(const char* bytes, std::size_t length, const char* codePage, std::u16string& out);

	// The bytes as UTF-8 only when every one of them reads as the code page: for telling whether text
	// is in it at all. Nothing when a sequence is not in the code page or it is not available.
	std::optional<std::string> CodePageToUtf8Exact(std::string_view bytes, const char* codePage);
}
