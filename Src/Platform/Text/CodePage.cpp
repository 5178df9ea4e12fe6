#include "CodePage.hpp"
#include <bit>
#include <cerrno>
#include <iconv.h>
#include <new>

namespace tvl::platform
{
	namespace
	{
		constexpr const char* NativeUtf16 = (std::endian::native == std::endian::little) ? "UTF-16LE" : "UTF-16BE";
		constexpr std::size_t ChunkBytes = 4096;

		class Converter
		{
		public:
			// A converter the library has no memory for is a failed allocation like any other, not a
			// missing code page.
			Converter(const char* to, const char* from) : m_cd(iconv_open(to, from))
			{
				if (!ok() && errno == ENOMEM)
					throw std::bad_alloc();
			}
			~Converter() { if (ok()) iconv_close(m_cd); }
			Converter(const Converter&) = delete;
			Converter& operator=(const Converter&) = delete;

			bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
			iconv_t get() const { return m_cd; }

		private:
			iconv_t m_cd;
		};

		bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }
		bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c < 0xE000; }

		// Runs the whole input through the converter. onBad receives the remaining input when the
		// converter refuses a character and returns how many input bytes to skip after writing
		// its replacement into the output.
		template <class OutString, class OnBad>
		void Run(iconv_t cd, const char* in, std::size_t inLeft, OutString& out, OnBad onBad)
		{
			using Unit = typename OutString::value_type;
			char chunk[ChunkBytes];
			char* inPtr = const_cast<char*>(in);
			auto flush = [&](char* outPtr) {
				const std::size_t produced = std::size_t(outPtr - chunk);
				out.append(reinterpret_cast<const Unit*>(chunk), produced / sizeof(Unit));
			};
			while (inLeft > 0)
			{
				char* outPtr = chunk;
				std::size_t outLeft = sizeof(chunk);
				const std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
				flush(outPtr);
				if (r != std::size_t(-1)) break;
				if (errno == E2BIG) continue;
				// EILSEQ or EINVAL (a sequence cut off at the end): replace and step over it.
				const std::size_t skip = onBad(inPtr, inLeft, out);
				inPtr += skip;
				inLeft -= skip;
				iconv(cd, nullptr, nullptr, nullptr, nullptr);
			}
			char* outPtr = chunk;
			std::size_t outLeft = sizeof(chunk);
			iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
			flush(outPtr);
		}
	}

	bool Utf16ToCodePage(const char16_t* text, std::size_t length, const char* codePage, std::string& out)
	{
		out.clear();
		Converter conv(codePage, NativeUtf16);
		if (!conv.ok()) return false;
		if (length == 0) return true;
		Run(conv.get(), reinterpret_cast<const char*>(text), length * sizeof(char16_t), out,
			[](const char* at, std::size_t left, std::string& o) -> std::size_t {
				o.push_back('?');
				const auto* units = reinterpret_cast<const char16_t*>(at);
				const std::size_t unitsLeft = left / sizeof(char16_t);
				// A pair the code page lacks is one character and one "?".
				if (unitsLeft >= 2 && IsHighSurrogate(units[0]) && IsLowSurrogate(units[1])) return 2 * sizeof(char16_t);
				return unitsLeft ? sizeof(char16_t) : left;
			});
		return true;
	}

	bool CodePageToUtf16(const char* bytes, std::size_t length, const char* codePage, std::u16string& out)
	{
		out.clear();
		Converter conv(NativeUtf16, codePage);
		if (!conv.ok()) return false;
		if (length == 0) return true;
		Run(conv.get(), bytes, length, out,
			[](const char*, std::size_t, std::u16string& o) -> std::size_t {
				o.push_back(u'?');
				return 1;
			});
		return true;
	}

	std::optional<std::string> CodePageToUtf8Exact(std::string_view bytes, const char* codePage)
	{
		Converter conv("UTF-8", codePage);
		if (!conv.ok()) return std::nullopt;
		std::string out;
		bool refused = false;
		Run(conv.get(), bytes.data(), bytes.size(), out,
			[&refused](const char*, std::size_t left, std::string&) -> std::size_t {
				refused = true;
				return left;
			});
		if (refused) return std::nullopt;
		return out;
	}
}
