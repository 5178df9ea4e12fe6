/*
 * Packs, unpacks and lists archives by translating engine strings into native paths and UTF-8 for
 * platform::archiver, then turning its result into log lines and a plain return value. Work
 * arrives either through typed arguments (compress, extract, list) or as one command text that
 * executeCommand splits into switches and names. Packing and unpacking both end in Report, which
 * logs warnings and problems and hands back the success flag; listing does its own logging. These
 * entry points run their work inside OrOnOutOfMemory, so lack of memory becomes an ordinary
 * failure.
 */
#include "CCompression.hpp"
#include <atomic>
#include <new>
#include "../Core/Log.hpp"
#include "FileSystem.hpp"
#include "NativePath.hpp"
#include <Platform/Archive/Archive.hpp>

namespace tvl
{
	namespace
	{
		// Names separated by spaces; "..." groups a name with spaces and the quotes are dropped.
		std::vector<String> SplitNames(StringView text)
		{
			std::vector<String> names;
			String current;
			// any records that a name has begun, even if it has no characters yet, so a quoted
			// empty name "" is kept while a run of spaces yields nothing.
			bool quoted = false, any = false;
			for (const char16_t c : text)
			{
				if (c == u'"')
				{
					// A quote switches grouping without ending the name, so -o"my dir" becomes the
					// single token -omy dir. A quote left open groups everything up to the end of
					// the text.
					quoted = !quoted;
					any = true;
				}
				else if ((c == u' ' || c == u'\t') && !quoted)
				{
					if (any)
						names.push_back(std::move(current));
					// A moved-from string isn't relied on to be empty, so it is cleared before the
					// next name is gathered.
					current.clear();
					any = false;
				}
				else
				{
					current.push_back(c);
					any = true;
				}
			}
			if (any)
				names.push_back(std::move(current));
			return names;
		}

		// A whole text that names something on disk is one name, spaces and all.
		std::vector<String> FileNames(const String& text)
		{
			const String trimmed = text.trimmed();
			if (!trimmed.empty() && trimmed.find(u'"') == String::npos)
			{
				const std::size_t slash = trimmed.find_last_of(u"/\\");
				const bool wildcard = trimmed.find_first_of(u"*?", slash == String::npos ? 0 : slash + 1) != String::npos;
				if (wildcard ? FileSystem::IsDirectory(FileSystem::ParentPath(trimmed)) : FileSystem::Exists(trimmed))
					return { trimmed };
			}
			return SplitNames(trimmed);
		}

		std::vector<std::string> NativeNames(const std::vector<String>& names)
		{
			std::vector<std::string> out;
			for (const String& name : names)
				out.push_back(detail::NativePath(name));
			return out;
		}

		std::optional<std::string> NativePassword(const Optional<String>& password)
		{
			// No password stays distinct from an empty one: nullopt is passed on only when the
			// caller gave none.
			if (!password)
				return std::nullopt;
			return Unicode::ToUTF8(*password);
		}

		void LogLines(LogLevel level, const std::vector<std::string>& lines, const String& archivePath)
		{
			for (const std::string& line : lines)
				Log(level, u"アーカイブ ", archivePath, u": ", Unicode::FromUTF8(line));
		}

		// Without the reader program no archive can be read: said once, as a feature without its module is.
		void TellOfReader(bool needed)
		{
			// test_and_set is atomic, so when several threads meet the condition together, one of
			// them logs the line.
			static std::atomic_flag told;
			if (needed && !told.test_and_set())
				Log(LogLevel::Fail, u"アーカイブの読み取りプログラム engine/dll/archive/tovel_archive_reader を使用できないため、アーカイブを読み取れません");
		}

		bool Report(const platform::archiver::Outcome& outcome, const String& archivePath)
		{
			static std::atomic_flag toldOfSevenZip;
			if (outcome.needsSevenZip && !toldOfSevenZip.test_and_set())
				Log(LogLevel::Fail, u"パスワード付きの 7z アーカイブには 7-Zip (7zz) が必要ですが、見つかりません");
			TellOfReader(outcome.needsReader);
			// Warnings are logged even when the operation succeeded; the return value depends on
			// ok alone.
			LogLines(LogLevel::Warning, outcome.warnings, archivePath);
			LogLines(LogLevel::Fail, outcome.problems, archivePath);
			return outcome.ok;
		}

		bool ExtractTo(const String& archivePath, const String& outputFolder, const std::vector<String>& filters, const Optional<String>& password)
		{
			// Without an output folder the entries go into the folder that holds the archive.
			const String folder = outputFolder.empty() ? FileSystem::ParentPath(archivePath) : outputFolder;
			std::vector<std::string> patterns;
			for (const String& pattern : filters)
				patterns.push_back(Unicode::ToUTF8(pattern));
			return Report(platform::archiver::Extract(detail::NativePath(archivePath), detail::NativePath(folder), patterns, NativePassword(password)), archivePath);
		}

		bool CheckPassword(const Optional<String>& password)
		{
			// No password passes, but a password that is present and empty is refused, because
			// IsValidArchiverText rejects empty text.
			if (password && !IsValidArchiverText(*password))
			{
				LogMessage(LogLevel::Fail, 29);
				return false;
			}
			return true;
		}

		// An archive command that memory cannot carry out fails as a refused one does, with one line naming
		// the archive or the command.
		template <class Result, class Call>
		Result OrOnOutOfMemory(const String& named, Result fallback, Call&& call) noexcept
		{
			// Only bad_alloc becomes the fallback. The function is noexcept, so another exception
			// leaving call() would end the program.
			try
			{
				return call();
			}
			catch (const std::bad_alloc&)
			{
				Log(LogLevel::Fail, u"アーカイブ ", named, u": 処理を完了できませんでした (", OutOfMemoryReason, u")");
				return fallback;
			}
		}

		bool Unsupported(const String& command)
		{
			// The flag is shared by all refusals, so just the first refused command of a run is
			// logged; later ones return false silently.
			static std::atomic_flag logged;
			if (!logged.test_and_set())
				Log(LogLevel::Fail, u"このアーカイブコマンドには対応していません: ", command);
			return false;
		}
	}

	bool IsValidArchiverText(const String& text)
	{
		// Accepts non-empty printable ASCII from 32 (space) to 126, without the double quote that
		// SplitNames would drop.
		if (text.empty())
			return false;
		for (const char16_t c : text)
		{
			if (c < 32 || c > 126 || c == u'"')
				return false;
		}
		return true;
	}

	ITovelCompression* ITovelCompression::Create()
	{
		return new CCompression();
	}

	bool CCompression::init()
	{
		// The archive library is linked into the program, so there is nothing that can be missing.
		return true;
	}

	bool CCompression::compress(const String& files, const String& archivePath, const Optional<String>& password)
	{
		if (!CheckPassword(password))
			return false;
		return OrOnOutOfMemory(archivePath, false, [&] {
			return Report(platform::archiver::Create(detail::NativePath(archivePath), NativeNames(FileNames(files)), NativePassword(password)), archivePath);
		});
	}

	bool CCompression::extract(const String& archivePath, const String& outputFolder, const String& fileFilter, const Optional<String>& password)
	{
		if (!CheckPassword(password))
			return false;
		return OrOnOutOfMemory(archivePath, false, [&] { return ExtractTo(archivePath, outputFolder, SplitNames(fileFilter), password); });
	}

	bool CCompression::execute(const String& command)
	{
		return OrOnOutOfMemory(command, false, [&] { return executeCommand(command); });
	}

	bool CCompression::executeCommand(const String& command)
	{
		// Example: x "my data.7z" -oout *.png gives the archive "my data.7z", the output folder
		// "out" and the single filter *.png. Quotes are gone after the split, so a quoted switch
		// is still read as a switch.
		const std::vector<String> tokens = SplitNames(command);
		if (tokens.empty() || (tokens[0] != u"a" && tokens[0] != u"x"))
			return Unsupported(command);
		const bool pack = tokens[0] == u"a";

		Optional<String> password;
		String outputFolder;
		std::vector<String> names;
		bool switches = true;
		for (std::size_t i = 1; i < tokens.size(); ++i)
		{
			const String& t = tokens[i];
			// After -- the remaining tokens are names, even those starting with a dash. The
			// specific switches must be tested before the general dash test below, which refuses
			// the whole command. -o is known only when unpacking, so a pack command with it is
			// refused.
			if (switches && t == u"--")
				switches = false;
			else if (switches && t.startsWith(u"-p"))
				password = t.substr(2);
			else if (switches && !pack && t.startsWith(u"-o"))
				outputFolder = t.substr(2);
			else if (switches && (t == u"-hide" || t == u"-ssw" || t == u"-y" || t == u"-r" || t == u"-mem=AES256"))
				continue; // no progress window to hide, shared files are read anyway, overwriting is the default
			else if (switches && t.startsWith(u"-"))
				return Unsupported(command);
			else
				names.push_back(t);
		}
		if (names.empty())
			return Unsupported(command);

		// The first name is the archive; what follows is the files to pack or the filters to
		// unpack by.
		const String archivePath = names.front();
		names.erase(names.begin());
		if (pack)
		{
			// Packing needs at least one file, whereas unpacking goes ahead with an empty filter
			// list.
			if (names.empty())
				return Unsupported(command);
			return Report(platform::archiver::Create(detail::NativePath(archivePath), NativeNames(names), NativePassword(password)), archivePath);
		}
		return ExtractTo(archivePath, outputFolder, names, password);
	}

	std::vector<String> CCompression::list(const String& archivePath)
	{
		// Callers get an empty list both for a failure and for an archive without entries; the log
		// tells them apart.
		return OrOnOutOfMemory(archivePath, std::vector<String>(), [&] { return listNames(archivePath); });
	}

	std::vector<String> CCompression::listNames(const String& archivePath)
	{
		std::vector<String> names;
		std::vector<std::string> warnings;
		bool needsReader = false;
		const auto listed = platform::archiver::List(detail::NativePath(archivePath), warnings, &needsReader);
		TellOfReader(needsReader);
		// When no list came back, the collected lines explain the failure and are logged at that
		// level instead of as warnings.
		LogLines(listed ? LogLevel::Warning : LogLevel::Fail, warnings, archivePath);
		if (!listed)
		{
			LogMessage(LogLevel::Fail, 30, archivePath);
			return names;
		}
		for (const std::string& name : *listed)
			names.push_back(Unicode::FromUTF8(name));
		return names;
	}
}
