#pragma once
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <Engine/Core/CLogger.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/CD3D11.hpp>
#include <Engine/Window/WindowState.hpp>
#include "support/TestSupport.hpp"

namespace tvl::test
{
	// The engine object with the graphics component brought up on the given back-end factory.
	class GraphicsEngine
	{
	public:
		explicit GraphicsEngine(BackendFactory factory, Size size = { 64, 48 }, WindowHandle window = nullptr)
		{
			engine = std::make_unique<TovelEngine>();
			graphics = static_cast<CD3D11*>(TovelEngine::GetGraphics());
			graphics->setBackendFactory(std::move(factory));
			WindowState state;
			state.clientSize = size;
			ok = graphics->init(window, state, true);
		}

		gpu::Context& context() { return *graphics->getContext(); }
		D3D11Core& core() { return *graphics->core(); }

		std::unique_ptr<TovelEngine> engine;
		CD3D11* graphics = nullptr;
		bool ok = false;
	};

	// The engine's log written into a temporary folder; made after the engine object.
	class LogFile
	{
	public:
		LogFile()
		{
			CLogger::Paths paths;
			paths.logFile = folder.path("log.html");
			paths.credits = folder.path("Credits.txt");
			auto& logger = *static_cast<CLogger*>(TovelEngine::GetLogger());
			logger.setPaths(paths);
			ok = logger.init();
		}

		// How often the text was logged so far.
		std::size_t count(const String& text) const
		{
			const std::string log = folder.read("log.html"), needle = Unicode::ToUTF8(text.xmlEscaped());
			std::size_t n = 0;
			for (std::size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + needle.size()))
				++n;
			return n;
		}

		TempFolder folder;
		bool ok = false;
	};

	inline BackendFactory RecordingFactory(bool software = true)
	{
		return [software](bool) { return gpu::CreateRecordingBackend(software); };
	}
}
