#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include "Types.hpp"

namespace tvl
{
	using StringView = std::u16string_view;

	// UTF-16 text; the engine's one text type. Lengths and positions count code units.
	class String : public std::u16string
	{
	public:
		using std::u16string::u16string;
		String() = default;
		String(const char16_t* s) : std::u16string(s ? s : u"") {}
		String(const std::u16string& s) : std::u16string(s) {}
		String(std::u16string&& s) noexcept : std::u16string(std::move(s)) {}
		explicit String(StringView v) : std::u16string(v) {}

		String& operator+=(const String& s) { append(s); return *this; }
		String& operator+=(StringView s) { append(s); return *this; }
		String& operator+=(const char16_t* s) { if (s) append(s); return *this; }
		String& operator+=(char16_t c) { push_back(c); return *this; }

		bool startsWith(StringView v) const;
		bool endsWith(StringView v) const;

		// Only ASCII letters change.
		String lowercased() const;
		String uppercased() const;

		String trimmed() const;
		String replaced(char16_t from, char16_t to) const;
		// Never truncates.
		String padLeft(std::size_t length, char16_t fill) const;

		template <class Pred>
		String removed_if(Pred pred) const
		{
			String out;
			out.reserve(size());
			for (const char16_t c : *this)
				if (!pred(c)) out.push_back(c);
			return out;
		}

		String xmlEscaped() const;

		// The bytes the OS and Linux libraries take for paths and texts: UTF-8.
		std::string narrow() const;
	};

	inline String operator+(const String& a, const String& b) { String r; r.reserve(a.size() + b.size()); r.append(a); r.append(b); return r; }
	inline String operator+(const char16_t* a, const String& b)
	{
		const StringView va = a ? StringView(a) : StringView();
		String r;
		r.reserve(va.size() + b.size());
		r.append(va);
		r.append(b);
		return r;
	}
	inline String operator+(const String& a, const char16_t* b) { String r(a); if (b) r.append(b); return r; }

	// A-Z and a-z only.
	constexpr bool IsAlpha(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
	// C0 controls, the space and C1 controls (so U+0085 counts, U+00A0 does not).
	constexpr bool IsControlOrSpace(char16_t c) { return c <= 0x20 || (c >= 0x7F && c <= 0x9F); }

	inline constexpr StringView XMLEntities[5] = { u"&gt;", u"&amp;", u"&apos;", u"&lt;", u"&quot;" };
	inline constexpr StringView DataSizeUnits[9] = { u"B", u"KiB", u"MiB", u"GiB", u"TiB", u"PiB", u"EiB", u"ZiB", u"YiB" };

	namespace Unicode
	{
		enum class CodePage : uint32
		{
			// The ANSI code page of the Japanese desktop the engine's text data comes from.
			CP932 = 932,
			UTF8 = 65001,
		};

		inline constexpr CodePage ThreadAnsiCodePage = CodePage::CP932;
		inline constexpr CodePage SystemAnsiCodePage = CodePage::CP932;

		// Empty on failure, never partial.
		std::string WideToNarrow(const char16_t* text, std::size_t length, CodePage codePage);
		String NarrowToWide(const char* text, std::size_t length, CodePage codePage);

		std::string Narrow(const char16_t* text, std::size_t length);
		inline std::string Narrow(StringView text) { return Narrow(text.data(), text.size()); }
		String Widen(const char* text, std::size_t length);
		inline String Widen(std::string_view text) { return Widen(text.data(), text.size()); }

		// Lone surrogates and malformed bytes become U+FFFD.
		std::string ToUTF8(const char16_t* text, std::size_t length);
		inline std::string ToUTF8(StringView text) { return ToUTF8(text.data(), text.size()); }
		String FromUTF8(const char* text, std::size_t length);
		inline String FromUTF8(std::string_view text) { return FromUTF8(text.data(), text.size()); }

		// The low 8 bits of each code unit.
		std::string NarrowAscii(StringView text);
		// For 7-bit text only; higher bytes come out as the code unit of the same value.
		String WidenAscii(std::string_view text);
	}

	// A byte count with its binary unit and no space: "1.5KiB".
	String FormatDataSize(int64 bytes);

	class MemoryReader;

	namespace Base64
	{
		String Encode(const void* data, std::size_t size);
		String Encode(const MemoryReader& reader);
	}
}
