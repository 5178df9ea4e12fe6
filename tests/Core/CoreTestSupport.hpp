#pragma once
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <Engine/Core/CLogger.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/String.hpp>

namespace tvl::coretest
{
	// A fresh folder under the temporary folder, removed at the end of the test.
	class TempFolder
	{
	public:
		TempFolder()
		{
			std::string pattern = (std::filesystem::temp_directory_path() / "tovel-core-XXXXXX").string();
			if (::mkdtemp(pattern.data()))
				m_path = pattern;
		}
		~TempFolder()
		{
			std::error_code ec;
			if (!m_path.empty())
				std::filesystem::remove_all(m_path, ec);
		}
		TempFolder(const TempFolder&) = delete;
		TempFolder& operator=(const TempFolder&) = delete;

		std::string native(const std::string& name) const { return m_path + "/" + name; }
		String path(const std::string& name) const { return Unicode::FromUTF8(native(name)); }

		void write(const std::string& name, const std::string& bytes) const
		{
			std::ofstream(native(name), std::ios::binary) << bytes;
		}

		std::string read(const std::string& name) const
		{
			std::ifstream in(native(name), std::ios::binary);
			return std::string(std::istreambuf_iterator<char>(in), {});
		}

	private:
		std::string m_path;
	};

	// Records the numbers of the numbered messages logged while it lives.
	class MessageNumbers
	{
	public:
		MessageNumbers() { Current() = this; detail::LogMessageObserver = &Record; }
		~MessageNumbers() { detail::LogMessageObserver = nullptr; Current() = nullptr; }
		MessageNumbers(const MessageNumbers&) = delete;
		MessageNumbers& operator=(const MessageNumbers&) = delete;
		std::vector<uint32> numbers;

	private:
		static MessageNumbers*& Current() { static MessageNumbers* current = nullptr; return current; }
		static void Record(LogLevel, uint32 number, fmt::format_args) { if (Current()) Current()->numbers.push_back(number); }
	};

	inline const std::string BOM = "\xEF\xBB\xBF";

	// An engine whose logger writes into a temporary folder with the given message table (UTF-8 lines).
	class LoggedEngine
	{
	public:
		explicit LoggedEngine(const std::vector<std::string>& messages, bool writeTable = true)
		{
			engine.emplace();
			if (writeTable)
			{
				std::string table = BOM;
				for (const std::string& line : messages)
					table += line + "\n";
				folder.write("LogMessages.txt", table);
			}
			CLogger::Paths paths;
			paths.logFile = folder.path("log.html");
			paths.messages = folder.path("LogMessages.txt");
			paths.credits = folder.path("Credits.txt");
			logger().setPaths(paths);
		}

		// Destroys the engine, so the logger writes its foot.
		void shutDown() { engine.reset(); }

		CLogger& logger() { return *static_cast<CLogger*>(TovelEngine::GetLogger()); }
		std::string log() const { return folder.read("log.html"); }
		// The file after the head.
		std::string body() const
		{
			const std::string all = log();
			const std::size_t end = all.find(" Log</h2>\n");
			return end == std::string::npos ? all : all.substr(end + 10);
		}

		TempFolder folder;
		// Declared after the folder: destroyed first, so the foot lands in the folder.
		std::optional<TovelEngine> engine;
	};
}
