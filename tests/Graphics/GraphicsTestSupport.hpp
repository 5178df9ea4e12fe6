#pragma once
#include <gtest/gtest.h>
#include <memory>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/CD3D11.hpp>
#include <Engine/Window/WindowState.hpp>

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

	inline BackendFactory RecordingFactory(bool software = true)
	{
		return [software](bool) { return gpu::CreateRecordingBackend(software); };
	}
}
