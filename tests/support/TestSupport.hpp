/*
 * Gives tests a scratch folder, a listing of a folder tree, a cap on file size and a record of
 * what is logged. The classes work by lifetime: the constructor puts the effect in place and the
 * destructor takes it back, so a test keeps one as a local variable. The size cap holds for the
 * whole process, and the log capture goes through one static pointer, so neither is confined to
 * the code or thread that made it.
 */
#pragma once
#include <stdlib.h>
#include <sys/resource.h>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include <fmt/format.h>
#include <Engine/Core/Log.hpp>
#include <Engine/Foundation/String.hpp>

namespace tvl::test
{
	// A fresh folder under the temporary folder, removed with everything in it at the end of the test.
	class TempFolder
	{
	public:
		TempFolder()
		{
			std::string pattern = (std::filesystem::temp_directory_path() / "tovel-test-XXXXXX").string();
			// mkdtemp writes the unique name over the six X's in place, so it needs the string's
			// own buffer. If it fails, m_path stays empty and the destructor removes nothing.
			if (::mkdtemp(pattern.data()))
				m_path = pattern;
		}
		~TempFolder()
		{
			// The overload with an error code is used so that a failed removal does not throw out
			// of the destructor.
			std::error_code ec;
			if (!m_path.empty())
				std::filesystem::remove_all(m_path, ec);
		}
		TempFolder(const TempFolder&) = delete;
		TempFolder& operator=(const TempFolder&) = delete;

		// UTF-8 path of a name inside the folder (the folder itself for no name).
		std::string native(const std::string& name = "") const { return name.empty() ? m_path : m_path + "/" + name; }
		String path(const std::string& name = "") const { return Unicode::FromUTF8(native(name)); }
		bool exists(const std::string& name) const { return std::filesystem::exists(native(name)); }

		void write(const std::string& name, const std::string& bytes) const
		{
			write(name, bytes.data(), bytes.size());
		}
		void write(const std::string& name, const std::vector<uint8>& bytes) const
		{
			write(name, reinterpret_cast<const char*>(bytes.data()), bytes.size());
		}

		std::string read(const std::string& name) const
		{
			std::ifstream in(native(name), std::ios::binary);
			return std::string(std::istreambuf_iterator<char>(in), {});
		}
		std::vector<uint8> readBytes(const std::string& name) const
		{
			const std::string bytes = read(name);
			return std::vector<uint8>(bytes.begin(), bytes.end());
		}

	private:
		void write(const std::string& name, const char* data, std::size_t size) const
		{
			// Makes the folders in between, so a name such as "a/b.txt" works in an empty folder.
			// A file already there is replaced.
			std::filesystem::create_directories(std::filesystem::path(native(name)).parent_path());
			std::ofstream(native(name), std::ios::binary).write(data, static_cast<std::streamsize>(size));
		}

		std::string m_path;
	};

	// What lies below the folder (files, folders, links), relative and sorted; nothing when it is missing.
	inline std::vector<std::string> Tree(const std::string& folder)
	{
		std::vector<std::string> out;
		std::error_code ec;
		// Steps with increment(ec) because ++ would throw. An error ends the walk, and the names
		// found up to then are returned.
		for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
			out.push_back(it->path().lexically_relative(folder).generic_string());
		// The order of a directory walk is unspecified; sorting lets a test compare the list with
		// a fixed one.
		std::sort(out.begin(), out.end());
		return out;
	}

	// While it lives, writing past this many bytes fails in every file, as on a full disk.
	class FileSizeLimit
	{
	public:
		explicit FileSizeLimit(rlim_t bytes)
		{
			if (getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
				return;
			// The kernel sends SIGXFSZ for a write past the limit, and its default action ends the
			// process. With the signal ignored the write fails with EFBIG instead.
			m_handler = std::signal(SIGXFSZ, SIG_IGN);
			rlimit limit = m_previous;
			// Only the soft limit is lowered: an unprivileged process could not raise the hard one
			// again.
			limit.rlim_cur = bytes;
			m_active = setrlimit(RLIMIT_FSIZE, &limit) == 0;
		}
		~FileSizeLimit()
		{
			// The limit goes back before the handler, so no write can meet the low limit with the
			// signal's default action restored.
			if (m_active)
				setrlimit(RLIMIT_FSIZE, &m_previous);
			if (m_handler != SIG_ERR)
				std::signal(SIGXFSZ, m_handler);
		}
		FileSizeLimit(const FileSizeLimit&) = delete;
		FileSizeLimit& operator=(const FileSizeLimit&) = delete;

		bool active() const { return m_active; }

	private:
		rlimit m_previous{};
		// SIG_ERR means there is no handler to put back.
		void (*m_handler)(int) = SIG_ERR;
		bool m_active = false;
	};

	struct LoggedMessage
	{
		LogLevel level;
		uint32 number;
		std::string args; // the arguments joined by "|"
	};

	// Records the numbered messages logged while it lives.
	class LogCapture
	{
	public:
		LogCapture()
		{
			// One capture at a time: a second takes over from the first, and the end of either
			// stops the recording for both.
			Current() = this;
			detail::LogMessageObserver = &Record;
			detail::LogTextObserver = &RecordText;
		}
		~LogCapture()
		{
			detail::LogMessageObserver = nullptr;
			detail::LogTextObserver = nullptr;
			Current() = nullptr;
		}
		LogCapture(const LogCapture&) = delete;
		LogCapture& operator=(const LogCapture&) = delete;

		const std::vector<LoggedMessage>& messages() const { return m_messages; }
		std::vector<uint32> numbers() const
		{
			std::vector<uint32> n;
			for (const LoggedMessage& m : m_messages)
				n.push_back(m.number);
			return n;
		}
		bool saw(uint32 number, LogLevel level) const
		{
			for (const LoggedMessage& m : m_messages)
				if (m.number == number && m.level == level)
					return true;
			return false;
		}
		std::size_t count() const { return m_messages.size(); }
		void clear()
		{
			m_messages.clear();
			m_texts.clear();
		}

		// Every line of text logged, as UTF-8 with its level.
		const std::vector<std::pair<LogLevel, std::string>>& texts() const { return m_texts; }
		std::size_t countText(LogLevel level, const std::string& text) const
		{
			std::size_t n = 0;
			for (const auto& [l, t] : m_texts)
				n += (l == level && t == text) ? 1 : 0;
			return n;
		}
		bool sawText(LogLevel level, const std::string& text) const { return countText(level, text) > 0; }
		// A line of that level with this text in it.
		bool sawTextContaining(LogLevel level, const std::string& part) const
		{
			for (const auto& [l, t] : m_texts)
				if (l == level && t.find(part) != std::string::npos)
					return true;
			return false;
		}

	private:
		static LogCapture*& Current()
		{
			static LogCapture* current = nullptr;
			return current;
		}

		static void Record(LogLevel level, uint32 number, fmt::format_args args)
		{
			if (!Current())
				return;
			std::string text;
			// Tries the longest pattern first, since one that asks for more arguments than were
			// given throws. For the arguments 7 and "x" the first throws and the second gives
			// "7|x"; starting with "{}" would stop at "7". Without arguments all three throw and
			// the text stays empty, and a fourth argument is left out.
			for (const char* pattern : { "{}|{}|{}", "{}|{}", "{}" })
			{
				try
				{
					text = fmt::vformat(pattern, args);
					break;
				}
				catch (const fmt::format_error&)
				{
				}
			}
			Current()->m_messages.push_back({ level, number, text });
		}

		static void RecordText(LogLevel level, const String& text)
		{
			if (Current())
				Current()->m_texts.emplace_back(level, Unicode::ToUTF8(text));
		}

		std::vector<LoggedMessage> m_messages;
		std::vector<std::pair<LogLevel, std::string>> m_texts;
	};
}
