#pragma once
#include <string>
#include <string_view>
#include "Types.hpp"

namespace tvl
{
	using StringView = std::u16string_view;

	// UTF-16 text; the engine's one text type.
	class String : public std::u16string
	{
	public:
		using std::u16string::u16string;
		String() = default;
		String(const std::u16string& s) : std::u16string(s) {}
		String(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}
		explicit String(StringView v) : std::u16string(v) {}

		String& operator+=(const String& s) { append(s); return *this; }
		String& operator+=(const char16_t* s) { if (s) append(s); return *this; }
		String& operator+=(char16_t c) { push_back(c); return *this; }

		std::string narrow() const;
	};

	inline String operator+(const String& a, const String& b) { String r; r.reserve(a.size() + b.size()); r.append(a); r.append(b); return r; }
	inline String operator+(const char16_t* a, const String& b) { String r(a); r.append(b); return r; }
	inline String operator+(const String& a, const char16_t* b) { String r(a); r.append(b); return r; }

	namespace Unicode
	{
		std::string ToUTF8(const char16_t* text, std::size_t length);
		inline std::string ToUTF8(StringView text) { return ToUTF8(text.data(), text.size()); }
		String FromUTF8(const char* text, std::size_t length);
		inline String FromUTF8(std::string_view text) { return FromUTF8(text.data(), text.size()); }
	}
}
