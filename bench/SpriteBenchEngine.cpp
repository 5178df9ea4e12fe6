// The sprite scene through the engine: Texture::draw for every sprite, System::Update for every frame.
// bench/sprite_ratio.sh runs it beside SpriteBenchSFML and SpriteBenchRaw.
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
	Image image(spritebench::Side, spritebench::Side);
	std::memcpy(image.data(), pixels.data(), pixels.size());
	const Texture texture(image);

	spritebench::FrameClock clock(options);
	uint64 start = 0;
	bool started = false;
	while (System::Update())
	{
		const bool more = clock.tick();
		if (clock.measuring() && !started)
		{
			started = true;
			start = spritebench::t_allocations;
		}
		if (!more)
			break;
		const int f = clock.frame();
		for (int i = 0; i < options.sprites; ++i)
		{
			float x = 0, y = 0;
			uint8 c[4];
			spritebench::Position(i, f, x, y);
			spritebench::Tint(i, c);
			texture.draw(Vec2{ x, y }, Color(c[0], c[1], c[2], c[3]));
		}
	}
	clock.report("engine", double(spritebench::t_allocations - start) / options.frames);
}
