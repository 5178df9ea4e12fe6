/*
 * Parses INI text line by line into name and value pairs, sorts them by name and answers lookups
 * by binary search. Opening first drops the former contents, then parses, and marks the reader
 * open only when the whole file was accepted; a failure during parsing clears the partial table
 * again. Copies of a reader share one state, so opening one changes what the others return.
 */
#include "INIReader.hpp"
#include <algorithm>
#include <new>
#include <set>
#include <utility>
#include <vector>
#include <Engine/Core/Log.hpp>
#include "Allocation.hpp"
#include "DateTime.hpp"
#include "FileSystem.hpp"
#include "TextReader.hpp"

namespace tvl
{
	class INIReader::CINIReader
	{
	public:
		std::vector<std::pair<String, String>> entries;
		String path;
		Optional<DateTime> writeTime;
		bool opened = false;

		void clear()
		{
			entries.clear();
			path.clear();
			writeTime.reset();
			opened = false;
		}

		// Entries are added as lines are read, so a false result can leave some behind, unsorted;
		// open() clears them.
		bool parse(TextReader& reader)
		{
			String section;
			std::set<std::u16string> sections;
			std::set<std::u16string> keys;
			String raw;
			int32 lineNumber = 0;

			auto fail = [&](uint32 message) {
				LogMessage(LogLevel::Fail, message, reader.path(), lineNumber);
				return false;
			};

			while (reader.readLine(raw))
			{
				++lineNumber;
				const String line = raw.trimmed();
				if (line.empty() || line[0] == u';' || line[0] == u'#')
					continue;

				if (line[0] == u'[')
				{
					const std::size_t close = line.find(u']');
					if (close == String::npos)
						return fail(34);
					String name = String(line.substr(1, close - 1)).trimmed();
					if (!sections.insert(name).second)
						return fail(35);
					section = std::move(name);
					// Keys need to be unique only within their section.
					keys.clear();
					continue;
				}

				// The first "=" splits the line, so "a=b=c" gives key "a" and value "b=c".
				const std::size_t equals = line.find(u'=');
				if (equals == String::npos)
					return fail(36);
				// The line is already trimmed, so this also catches a key made of blanks.
				if (equals == 0)
					return fail(37);
				String key = String(line.substr(0, equals)).trimmed();
				String value = String(line.substr(equals + 1)).trimmed();
				if (!keys.insert(key).second)
					return fail(38);
				// Joined names can still coincide: key "b.c" in [a] and key "c" in [a.b] both
				// become "a.b.c".
				entries.emplace_back(section.empty() ? std::move(key) : section + u"." + key, std::move(value));
			}
			// Keys past a failed read are missing: the file is not what it holds.
			if (reader.hasReadError())
				return false;

			// Stable: of two equal names the one earlier in the file stays first.
			std::stable_sort(entries.begin(), entries.end(),
				[](const auto& a, const auto& b) { return a.first < b.first; });
			return true;
		}
	};

	// Without memory for its state a reader is closed; open() tries again.
	INIReader::INIReader()
		: pImpl(detail::TryMakeShared<CINIReader>())
	{
	}

	bool INIReader::open(const String& path)
	{
		if (pImpl)
			pImpl->clear();
		else if (!(pImpl = detail::TryMakeShared<CINIReader>()))
		{
			LogMessage(LogLevel::Fail, 32, path);
			return false;
		}
		CINIReader& r = *pImpl;

		try
		{
			TextReader reader(path);
			if (!reader.isOpened())
				return false;
			r.writeTime = FileSystem::WriteTime(path);
			if (r.parse(reader))
			{
				r.path = path;
				r.opened = true;
				return true;
			}
		}
		catch (const std::bad_alloc&)
		{
			Log(LogLevel::Fail, u"INIReader: ファイル \"", path, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
		}
		LogMessage(LogLevel::Fail, 32, path);
		r.clear();
		return false;
	}

	Optional<String> INIReader::getValue(StringView name) const
	{
		if (!pImpl)
			return none;
		const auto& entries = pImpl->entries;
		const auto it = std::lower_bound(entries.begin(), entries.end(), name,
			[](const auto& entry, StringView n) { return StringView(entry.first) < n; });
		// The search stops at the first name not less than the one sought, which may be a
		// different, greater name.
		if (it == entries.end() || StringView(it->first) != name)
			return none;
		return it->second;
	}
}
