/*
 * Splits entry names at "/", joins them again, judges whether they stay below a folder and matches
 * them against wildcards. InsideRelative and MatchesAny both work on the parts that Components
 * gives, and MatchesAny tests them one by one through WildcardMatch. Apart from these, Utf8Names
 * switches the calling thread's locale for as long as an object of it lives.
 */
#include "EntryNames.hpp"
#include <algorithm>

namespace tvl::platform::archiver
{
	std::vector<std::string> Components(const std::string& path)
	{
		std::vector<std::string> parts;
		std::size_t start = 0;
		while (start <= path.size())
		{
			const std::size_t slash = path.find('/', start);
			const std::size_t end = slash == std::string::npos ? path.size() : slash;
			// Empty parts are dropped: "/a//b/" gives "a" and "b".
			if (end > start)
				parts.push_back(path.substr(start, end - start));
			if (slash == std::string::npos)
				break;
			start = slash + 1;
		}
		return parts;
	}

	std::string JoinComponents(const std::vector<std::string>& parts, std::size_t count)
	{
		std::string out;
		for (std::size_t i = 0; i < count && i < parts.size(); ++i)
		{
			if (i)
				out += '/';
			out += parts[i];
		}
		return out;
	}

	std::optional<std::string> InsideRelative(const std::string& name)
	{
		if (name.empty() || name[0] == '/' || (name.size() >= 2 && name[1] == ':'))
			return std::nullopt;
		std::string out;
		for (const std::string& part : Components(name))
		{
			if (part == ".")
				continue;
			// Refused even where the path would stay inside, as in "a/../b".
			if (part == "..")
				return std::nullopt;
			if (!out.empty())
				out += '/';
			out += part;
		}
		return out;
	}

	bool MatchesAny(const std::string& path, const std::vector<std::string>& patterns)
	{
		if (patterns.empty())
			return true;
		const std::vector<std::string> parts = Components(path);
		for (std::string pattern : patterns)
		{
			std::replace(pattern.begin(), pattern.end(), '\\', '/');
			while (pattern.size() > 1 && pattern.back() == '/')
				pattern.pop_back();
			const bool hasFolder = pattern.find('/') != std::string::npos;
			std::string prefix;
			for (const std::string& part : parts)
			{
				// For "a/b/c" the prefixes are "a", "a/b" and "a/b/c", so the pattern "a/b" also
				// selects what lies below that folder.
				prefix = prefix.empty() ? part : prefix + "/" + part;
				if (WildcardMatch(pattern, hasFolder ? prefix : part))
					return true;
			}
		}
		return false;
	}

	bool WildcardMatch(const std::string& pattern, const std::string& name)
	{
		// One "?" stands for one character, not one byte of it.
		const auto next = [](const std::string& s, std::size_t i) {
			++i;
			while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
				++i;
			return i;
		};
		std::size_t p = 0, n = 0;
		std::size_t starP = std::string::npos, starN = 0;
		while (n < name.size())
		{
			if (p < pattern.size() && pattern[p] == '*')
			{
				starP = p++;
				starN = n;
			}
			else if (p < pattern.size() && pattern[p] == '?')
			{
				p = next(pattern, p);
				n = next(name, n);
			}
			else if (p < pattern.size() && pattern[p] == name[n])
			{
				++p;
				++n;
			}
			else if (starP != std::string::npos)
			{
				// On a mismatch the last "*" takes one more character and matching resumes after
				// it: for "*bc" and "abbc" it takes "a", then "ab", and the rest fits.
				p = starP + 1;
				starN = next(name, starN);
				n = starN;
			}
			else
			{
				return false;
			}
		}
		while (p < pattern.size() && pattern[p] == '*')
			++p;
		return p == pattern.size();
	}

	Utf8Names::Utf8Names()
	{
		// Made once and kept for the whole run. If it cannot be made, m_previous stays empty and
		// the destructor changes nothing.
		static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
		if (utf8)
			m_previous = uselocale(utf8);
	}

	Utf8Names::~Utf8Names()
	{
		if (m_previous)
			uselocale(m_previous);
	}
}
