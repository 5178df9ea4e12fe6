// The sprite scene through the engine: Texture::draw for every quad, System::Update for every frame.
// bench/sprite_ratio.sh runs it beside SpriteBenchSFML and SpriteBenchRaw.
#include <epoxy/gl.h>
#include <cstring>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Platform/Process/CommandLine.hpp>
#include "AllocationCount.hpp"
#include "SpriteScene.hpp"

using namespace tvl;

void Main()
{
	std::vector<std::string> args = platform::ProcessArguments().value_or(std::vector<std::string>{});
	std::vector<char*> argv;
	for (std::string& a : args)
		argv.push_back(a.data());
	const spritebench::Options options = spritebench::ParseOptions(int(argv.size()), argv.data());

	Window::Resize(spritebench::Width, spritebench::Height);
	TovelEngine::GetGraphics()->setVSync(false);
	const std::vector<uint8> pixels = spritebench::TexturePixels();
	Image image(spritebench::TextureSide, spritebench::TextureSide);
	std::memcpy(image.data(), pixels.data(), pixels.size());
	// Unmipped, drawn with the default sampler (linear filtering).
	const Texture texture(image);
	const TextureRegion quad = texture.resize(Vec2{ double(spritebench::Side), double(spritebench::Side) });

	std::vector<spritebench::Quad> quads = spritebench::MakeQuads(options.sprites);
	spritebench::FrameClock clock(options);
	uint64 start = 0;
	bool drawn = false, counting = false;
	while (System::Update())
	{
		if (drawn)
		{
			// The engine renders on this thread: the frame is done when the GPU work is.
			glFinish();
			if (!clock.end())
				break;
		}
		if (clock.measuring() && !counting)
		{
			counting = true;
			start = spritebench::t_allocations;
		}
		clock.begin();
		spritebench::Move(quads);
		for (const spritebench::Quad& q : quads)
			quad.draw(Vec2{ q.x, q.y }, Color(q.color[0], q.color[1], q.color[2], q.color[3]));
		drawn = true;
	}
	clock.report("engine", double(spritebench::t_allocations - start) / options.frames);
}
