/*
 * Implements String's text operations, the conversions between UTF-16 and narrow encodings, data
 * size formatting and Base64 encoding. The String methods build a new string and leave their own
 * object unchanged. UTF-8 is converted by the code here, which replaces malformed input, while
 * CP932 goes to the platform library and a failure there gives an empty result. Narrow and Widen
 * are the same conversions with the code page fixed by the header's constants.
 */
#include "String.hpp"
#include <Platform/Text/CodePage.hpp>
#include "NumberText.hpp"

namespace tvl
{
	bool String::startsWith(StringView v) const
	{
		return v.size() <= size() && StringView(*this).substr(0, v.size()) == v;
	}

	bool String::endsWith(StringView v) const
	{
		// The length is tested first, because size() - v.size() would wrap around for a longer v
		// and substr would throw. An empty v matches.
		return v.size() <= size() && StringView(*this).substr(size() - v.size()) == v;
	}

	String String::lowercased() const
	{
		String out(*this);
		for (char16_t& c : out)
			if (c >= u'A' && c <= u'Z') c = char16_t(c + (u'a' - u'A'));
		return out;
	}

	String String::uppercased() const
	{
		String out(*this);
		for (char16_t& c : out)
			if (c >= u'a' && c <= u'z') c = char16_t(c - (u'a' - u'A'));
		return out;
	}

	String String::trimmed() const
	{
		// The range [first, last) shrinks from both ends. In an all-blank text first reaches last,
		// the second loop does not run and the result is empty.
		std::size_t first = 0, last = size();
		while (first < last && IsControlOrSpace((*this)[first])) ++first;
		while (last > first && IsControlOrSpace((*this)[last - 1])) --last;
		return String(StringView(*this).substr(first, last - first));
	}

	String String::replaced(char16_t from, char16_t to) const
	{
		String out(*this);
		for (char16_t& c : out)
			if (c == from) c = to;
		return out;
	}

	String String::padLeft(std::size_t length, char16_t fill) const
	{
		// Also keeps the unsigned subtraction below from wrapping.
		if (size() >= length) return *this;
		String out;
		out.reserve(length);
		out.append(length - size(), fill);
		out.append(*this);
		return out;
	}

	String String::xmlEscaped() const
	{
		String out;
		out.reserve(size());
		for (const char16_t c : *this)
		{
			// The indexes follow the order of XMLEntities. Each source character is looked at
			// once, so the "&" of an inserted entity is not escaped again: "a<b" becomes "a&lt;b".
			switch (c)
			{
			case u'"': out.append(XMLEntities[4]); break;
			case u'&': out.append(XMLEntities[1]); break;
			case u'\'': out.append(XMLEntities[2]); break;
			case u'<': out.append(XMLEntities[3]); break;
			case u'>': out.append(XMLEntities[0]); break;
			default: out.push_back(c); break;
			}
		}
		return out;
	}

	std::string String::narrow() const
	{
		return Unicode::ToUTF8(*this);
	}

	namespace Unicode
	{
		namespace
		{
			constexpr char16_t Replacement = 0xFFFD;

			// Expects a code point up to U+10FFFF that is no surrogate; ToUTF8 sees to both before
			// calling.
			void AppendUTF8(std::string& out, char32_t c)
			{
				if (c < 0x80) out.push_back(char(c));
				else if (c < 0x800)
				{
					out.push_back(char(0xC0 | (c >> 6)));
					out.push_back(char(0x80 | (c & 0x3F)));
				}
				else if (c < 0x10000)
				{
					// The top 4 bits go into the lead byte and 6 into each of the other two:
					// U+3042 gives E3 81 82.
					out.push_back(char(0xE0 | (c >> 12)));
					out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
					out.push_back(char(0x80 | (c & 0x3F)));
				}
				else
				{
					out.push_back(char(0xF0 | (c >> 18)));
					out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
					out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
					out.push_back(char(0x80 | (c & 0x3F)));
				}
			}

			const char* CodePageName(CodePage codePage)
			{
				switch (codePage)
				{
				case CodePage::CP932: return "CP932";
				case CodePage::UTF8: return "UTF-8";
				}
				// Reached by a value outside the enumerators; the callers turn the null into an
				// empty result.
				return nullptr;
			}
		}

		std::string ToUTF8(const char16_t* text, std::size_t length)
		{
			std::string out;
			if (!text) return out;
			out.reserve(length);
			for (std::size_t i = 0; i < length; ++i)
			{
				char32_t c = text[i];
				if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
				{
					// Each half carries 10 bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
					// U+1F600.
					c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
					// Steps over the low half, which would otherwise be read again as a lone
					// surrogate.
					++i;
				}
				else if (c >= 0xD800 && c < 0xE000)
				{
					c = Replacement; // a lone surrogate has no UTF-8 form
				}
				AppendUTF8(out, c);
			}
			return out;
		}

		// Malformed input gives one U+FFFD per maximal invalid subsequence, the usual practice
		// of converters: a valid start followed by a bad byte costs one replacement, and the bad
		// byte is looked at again.
		String FromUTF8(const char* text, std::size_t length)
		{
			String out;
			if (!text) return out;
			out.reserve(length);
			const auto* s = reinterpret_cast<const unsigned char*>(text);
			std::size_t i = 0;
			while (i < length)
			{
				const unsigned char b = s[i];
				if (b < 0x80)
				{
					out.push_back(char16_t(b));
					++i;
					continue;
				}
				std::size_t need;
				char32_t c;
				unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
				// C0 and C1 could only start overlong forms, so they fall to the last branch,
				// together with stray continuation bytes and F5 upwards.
				if (b >= 0xC2 && b <= 0xDF) { need = 1; c = b & 0x1F; }
				else if (b >= 0xE0 && b <= 0xEF)
				{
					need = 2;
					c = b & 0x0F;
					if (b == 0xE0) lo = 0xA0;      // no overlong forms
					else if (b == 0xED) hi = 0x9F; // no surrogates
				}
				else if (b >= 0xF0 && b <= 0xF4)
				{
					need = 3;
					c = b & 0x07;
					if (b == 0xF0) lo = 0x90;
					else if (b == 0xF4) hi = 0x8F; // nothing above U+10FFFF
				}
				else
				{
					out.push_back(Replacement);
					++i;
					continue;
				}
				// Counts the bytes accepted so far, the lead byte included; it passes need only
				// when the sequence is complete.
				std::size_t k = 1;
				for (; k <= need; ++k)
				{
					// A sequence cut off by the end of the text costs one replacement, like one
					// with a bad byte.
					if (i + k >= length) break;
					const unsigned char t = s[i + k];
					const unsigned char tlo = (k == 1) ? lo : 0x80;
					const unsigned char thi = (k == 1) ? hi : 0xBF;
					if (t < tlo || t > thi) break;
					c = (c << 6) | (t & 0x3F);
				}
				if (k <= need)
				{
					out.push_back(Replacement);
					// Lands on the byte that did not fit: E3 81 41 gives one U+FFFD for the first
					// two bytes, then "A".
					i += k;
					continue;
				}
				if (c >= 0x10000)
				{
					// Leaves 20 bits, the upper ten for the high surrogate and the lower ten for
					// the low one.
					c -= 0x10000;
					out.push_back(char16_t(0xD800 + (c >> 10)));
					out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
				}
				else out.push_back(char16_t(c));
				i += need + 1;
			}
			return out;
		}

		std::string WideToNarrow(const char16_t* text, std::size_t length, CodePage codePage)
		{
			if (!text || length == 0) return {};
			if (codePage == CodePage::UTF8) return ToUTF8(text, length);
			std::string out;
			const char* name = CodePageName(codePage);
			// Returns a fresh empty string, so whatever a failed conversion left in out is
			// dropped.
			if (!name || !platform::Utf16ToCodePage(text, length, name, out)) return {};
			return out;
		}

		String NarrowToWide(const char* text, std::size_t length, CodePage codePage)
		{
			if (!text || length == 0) return {};
			if (codePage == CodePage::UTF8) return FromUTF8(text, length);
			std::u16string out;
			const char* name = CodePageName(codePage);
			if (!name || !platform::CodePageToUtf16(text, length, name, out)) return {};
			return String(std::move(out));
		}

		std::string Narrow(const char16_t* text, std::size_t length)
		{
			return WideToNarrow(text, length, ThreadAnsiCodePage);
		}

		String Widen(const char* text, std::size_t length)
		{
			return NarrowToWide(text, length, SystemAnsiCodePage);
		}

		std::string NarrowAscii(StringView text)
		{
			std::string out(text.size(), '\0');
			for (std::size_t i = 0; i < text.size(); ++i) out[i] = char(uint8(text[i] & 0xFF));
			return out;
		}

		String WidenAscii(std::string_view text)
		{
			String out(text.size(), u'\0');
			// The cast to uint8 comes first because char may be signed: 0xE9 would otherwise widen
			// to 0xFFE9.
			for (std::size_t i = 0; i < text.size(); ++i) out[i] = char16_t(uint8(text[i]));
			return out;
		}
	}

	String FormatDataSize(int64 bytes)
	{
		double x = double(bytes);
		// Each round moves to the next unit. The largest int64 is about 8 EiB, so the loop returns
		// by index 6.
		for (std::size_t i = 0; i < 9; ++i)
		{
			int32 decimals;
			// Larger numbers get fewer decimals, about three digits in all below 1000. 1536
			// becomes 1.5 in the second round and prints as "1.5KiB", ToString having dropped the
			// trailing zero.
			if (x < 10) decimals = 2;
			else if (x < 100) decimals = 1;
			else if (x < 1024) decimals = 0;
			else
			{
				x *= 1.0 / 1024;
				continue;
			}
			String out = ToString(x, decimals);
			out.append(DataSizeUnits[i]);
			return out;
		}
		return {};
	}

	namespace Base64
	{
		String Encode(const void* data, std::size_t size)
		{
			static constexpr char16_t Alphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
			if (!data || size == 0) return {};
			const auto* p = static_cast<const uint8*>(data);
			// Three bytes, or a part of three, take four characters. Filling with "=" first means
			// the padding is simply what the code below does not overwrite.
			String out((size + 2) / 3 * 4, u'=');
			std::size_t o = 0, i = 0;
			for (; i + 3 <= size; i += 3)
			{
				// Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "Man" is
				// 4D 61 6E, giving 19, 22, 5 and 46, or "TWFu".
				const uint32 v = (uint32(p[i]) << 16) | (uint32(p[i + 1]) << 8) | p[i + 2];
				out[o++] = Alphabet[(v >> 18) & 63];
				out[o++] = Alphabet[(v >> 12) & 63];
				out[o++] = Alphabet[(v >> 6) & 63];
				out[o++] = Alphabet[v & 63];
			}
			const std::size_t rest = size - i;
			if (rest > 0)
			{
				// Missing bytes count as zero bits. One byte left gives two characters and "==",
				// two give three and "=": "M" becomes "TQ==".
				const uint32 v = (uint32(p[i]) << 16) | (rest == 2 ? uint32(p[i + 1]) << 8 : 0);
				out[o++] = Alphabet[(v >> 18) & 63];
				out[o++] = Alphabet[(v >> 12) & 63];
				if (rest == 2) out[o++] = Alphabet[(v >> 6) & 63];
			}
			return out;
		}
	}
}
