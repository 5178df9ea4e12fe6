#pragma once
#include <type_traits>
#include "NumberText.hpp"
#include "String.hpp"

namespace tvl
{
	namespace detail
	{
		inline void FormatAppend(String& s, const String& v) { s.append(v); }
		inline void FormatAppend(String& s, StringView v) { s.append(v); }
		inline void FormatAppend(String& s, const char16_t* v) { if (v) s.append(v); }
		inline void FormatAppend(String& s, char16_t v) { s.push_back(v); }

		// Integers of any width are written in full; doubles go through ToString with a decimal count.
		template <class T>
		requires std::is_integral_v<T> && (!std::is_same_v<T, char16_t>) && (!std::is_same_v<T, bool>) && (!std::is_same_v<T, char>)
		void FormatAppend(String& s, T v)
		{
			DecimalWriter w;
			if constexpr (std::is_signed_v<T>) w.writeSigned(int64(v));
			else w.writeUnsigned(uint64(v));
			s.append(w.view());
		}
	}

	// Appends the text of each value in order, with nothing between them.
	template <class... Args>
	String Format(const Args&... args)
	{
		String s;
		(detail::FormatAppend(s, args), ...);
		return s;
	}
}
