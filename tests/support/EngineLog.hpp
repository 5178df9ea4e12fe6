#pragma once
#include <regex>
#include <string>
#include <vector>
#include <Engine/Core/CLogger.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include "TestSupport.hpp"

namespace tvl::test
{
	// Sends the running engine's log into a folder of its own, with the engine's message table, and reads back
	// the lines written.
	class EngineLog
	{
	public:
		EngineLog()
		{
			CLogger::Paths paths;
			paths.logFile = m_folder.path("log.html");
			paths.messages = u"engine/LogMessages.txt";
			paths.credits = m_folder.path("Credits.txt");
			auto* logger = static_cast<CLogger*>(TovelEngine::GetLogger());
			logger->setPaths(paths);
			logger->init();
		}

		// The paragraphs written so far, each as "class: text" with the level's class ("info", "fail", ...),
		// the texts still escaped for HTML.
		std::vector<std::string> lines() const
		{
			static const std::regex paragraph("<p class=\"([a-z]+)\">(.*)</p>");
			const std::string log = m_folder.read("log.html");
			std::vector<std::string> out;
			for (std::sregex_iterator it(log.begin(), log.end(), paragraph), end; it != end; ++it)
				out.push_back((*it)[1].str() + ": " + (*it)[2].str());
			return out;
		}

		// The lines that come after the first one holding the text.
		std::vector<std::string> linesFrom(const std::string& text) const
		{
			const std::vector<std::string> all = lines();
			for (auto it = all.begin(); it != all.end(); ++it)
			{
				if (it->find(text) != std::string::npos)
					return { it, all.end() };
			}
			return {};
		}

	private:
		TempFolder m_folder;
	};
}
