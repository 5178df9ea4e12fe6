#pragma once
#include <optional>
#include <string>
#include <Engine/Core/CLogger.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/String.hpp>
#include <Engine/Image/Image.hpp>
#include "support/TestSupport.hpp"

namespace tvl::visiontest
{
	using test::TempFolder;

	// An engine whose logger writes into a temporary folder, with the engine's message table.
	class LoggedEngine
	{
	public:
		LoggedEngine()
		{
			engine.emplace();
			CLogger::Paths paths;
			paths.logFile = folder.path("log.html");
			paths.messages = u"engine/LogMessages.txt";
			paths.credits = folder.path("Credits.txt");
			auto* logger = static_cast<CLogger*>(TovelEngine::GetLogger());
			logger->setPaths(paths);
			logger->init();
		}

		// How often the paragraph of this level and text was written.
		int count(LogLevel level, const std::string& text) const
		{
			const std::string log = folder.read("log.html");
			const std::string paragraph = std::string("<p class=\"") + LogLevelClass(level) + "\">" + text + "</p>\n";
			int n = 0;
			for (std::size_t at = log.find(paragraph); at != std::string::npos; at = log.find(paragraph, at + 1))
				++n;
			return n;
		}
		bool logged(LogLevel level, const std::string& text) const { return count(level, text) > 0; }
		// Paragraphs written so far, of any level.
		int paragraphs() const
		{
			const std::string log = folder.read("log.html");
			int n = 0;
			for (std::size_t at = log.find("<p class=\""); at != std::string::npos; at = log.find("<p class=\"", at + 1))
				++n;
			return n;
		}

		TempFolder folder;
		std::optional<TovelEngine> engine;
	};

	// The picture scaled up by whole pixels with a white border of `quiet` scaled pixels.
	inline Image Framed(const Image& image, uint32 scale, uint32 quiet)
	{
		const uint32 w = (image.width() + 2 * quiet) * scale, h = (image.height() + 2 * quiet) * scale;
		Image out(w, h, Color(255, 255, 255, 255));
		for (uint32 y = 0; y < image.height() * scale; ++y)
			for (uint32 x = 0; x < image.width() * scale; ++x)
				out[y + quiet * scale][x + quiet * scale] = image[y / scale][x / scale];
		return out;
	}
}
