#include "String.hpp"

namespace tvl
{
	std::string String::narrow() const
	{
		return Unicode::ToUTF8(*this);
	}

	namespace Unicode
	{
		std::string ToUTF8(const char16_t* text, std::size_t length)
		{
			std::string out;
			out.reserve(length);
			for (std::size_t i = 0; i < length; ++i)
			{
				char32_t c = text[i];
				if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
				{
					c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
					++i;
				}
				else if (c >= 0xD800 && c < 0xE000)
				{
					c = 0xFFFD; // a lone surrogate has no UTF-8 form
				}
				if (c < 0x80) out.push_back(char(c));
				else if (c < 0x800) { out.push_back(char(0xC0 | (c >> 6))); out.push_back(char(0x80 | (c & 0x3F))); }
				else if (c < 0x10000) { out.push_back(char(0xE0 | (c >> 12))); out.push_back(char(0x80 | ((c >> 6) & 0x3F))); out.push_back(char(0x80 | (c & 0x3F))); }
				else { out.push_back(char(0xF0 | (c >> 18))); out.push_back(char(0x80 | ((c >> 12) & 0x3F))); out.push_back(char(0x80 | ((c >> 6) & 0x3F))); out.push_back(char(0x80 | (c & 0x3F))); }
			}
			return out;
		}

		String FromUTF8(const char* text, std::size_t length)
		{
			String out;
			out.reserve(length);
			const auto* s = reinterpret_cast<const unsigned char*>(text);
			std::size_t i = 0;
			while (i < length)
			{
				const unsigned char b = s[i];
				char32_t c;
				std::size_t n;
				if (b < 0x80) { c = b; n = 0; }
				else if ((b & 0xE0) == 0xC0 && b >= 0xC2) { c = b & 0x1F; n = 1; }
				else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 2; }
				else if ((b & 0xF8) == 0xF0 && b <= 0xF4) { c = b & 0x07; n = 3; }
				else { out.push_back(u'\xFFFD'); ++i; continue; }
				std::size_t k = 1;
				for (; k <= n; ++k)
				{
					if (i + k >= length || (s[i + k] & 0xC0) != 0x80) break;
					c = (c << 6) | (s[i + k] & 0x3F);
				}
				if (k <= n || (n == 2 && (c < 0x800 || (c >= 0xD800 && c < 0xE000))) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)))
				{
					out.push_back(u'\xFFFD');
					i += (k > 1) ? k : 1;
					continue;
				}
				if (c >= 0x10000)
				{
					c -= 0x10000;
					out.push_back(char16_t(0xD800 + (c >> 10)));
					out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
				}
				else out.push_back(char16_t(c));
				i += n + 1;
			}
			return out;
		}
	}
}
