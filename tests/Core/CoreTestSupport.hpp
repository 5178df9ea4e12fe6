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
#include "support/TestSupport.hpp"

namespace tvl::coretest
{
	using test::TempFolder;
	using test::LogCapture;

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
		// How often the text stands in the log so far.
		std::size_t count(const std::string& text) const
		{
			const std::string all = log();
			std::size_t n = 0;
			for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
				++n;
			return n;
		}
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
