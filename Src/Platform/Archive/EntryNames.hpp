#pragma once
#include <locale.h>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// An archive entry's name taken apart and judged: "/"-separated, as both the engine and the archive reader
// take it.
namespace tvl::platform::archiver
{
	std::vector<std::string> Components(const std::string& path);
	std::string JoinComponents(const std::vector<std::string>& parts, std::size_t count);

	// The entry's path below the output folder ("" for the folder itself, as "." and "./" name it),
	// or nothing when it would leave it.
	std::optional<std::string> InsideRelative(const std::string& name);

	// Whether a path is selected by the patterns (all of it when there are none): a pattern without "/"
	// matches a name at any depth, one with "/" a path from the top, and a matched folder brings everything below it.
	bool MatchesAny(const std::string& path, const std::vector<std::string>& patterns);

	// Whether the name matches the pattern of "*" and "?".
	bool WildcardMatch(const std::string& pattern, const std::string& name);

	// libarchive converts names through the thread's locale, and the program keeps the C locale: UTF-8 for this
	// thread while an operation runs.
	class Utf8Names
	{
	public:
		Utf8Names();
		~Utf8Names();
		Utf8Names(const Utf8Names&) = delete;
		Utf8Names& operator=(const Utf8Names&) = delete;

	private:
		locale_t m_previous = locale_t(0);
	};
}
