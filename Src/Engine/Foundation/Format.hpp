#pragma once
#include <string>
#include <type_traits>
#include "String.hpp"

namespace tvl
{
	namespace detail
	{
		inline void FormatAppend(String& s, const String& v) { s.append(v); }
		inline void FormatAppend(String& s, StringView v) { s.append(v); }
		inline void FormatAppend(String& s, const char16_t* v) { if (v) s.append(v); }
		inline void FormatAppend(String& s, char16_t v) { s.push_back(v); }

		template <class T>
		requires std::is_integral_v<T> && (!std::is_same_v<T, char16_t>) && (!std::is_same_v<T, bool>)
		void FormatAppend(String& s, T v)
		{
			const std::string t = std::to_string(v);
			s.append(t.begin(), t.end());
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
