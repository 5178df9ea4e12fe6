// The upload scene of UploadScene.hpp through SFML 2.5 as a baseline: sf::Texture::update and one sf::Sprite
// drawn a frame. Only SFML's public API is used; bench/upload_ratio.sh runs it beside the engine.
#include <SFML/Graphics.hpp>
#include <epoxy/gl.h>
#include "AllocationCount.hpp"
#include "UploadScene.hpp"

int main(int argc, char** argv)
{
	const spritebench::Options options = uploadbench::ParseOptions(argc, argv);
	sf::RenderWindow window(sf::VideoMode(uploadbench::Width, uploadbench::Height), "UploadBenchSFML");
	window.setVerticalSyncEnabled(false);
	window.setFramerateLimit(0);

	std::vector<std::uint8_t> pixels = uploadbench::Picture();
	sf::Texture texture;
	if (!texture.create(uploadbench::Width, uploadbench::Height))
		return 1;
	// Linear filtering, the engine's default sampler.
	texture.setSmooth(true);
	const sf::Sprite sprite(texture);
	spritebench::FrameClock clock(options);
	std::uint64_t start = 0;
	bool counting = false;
	int frame = 0;
	for (;;)
	{
		if (clock.measuring() && !counting)
		{
			counting = true;
			start = spritebench::t_allocations;
		}
		clock.begin();
		sf::Event event;
		while (window.pollEvent(event))
		{
		}
		uploadbench::Change(pixels.data(), frame++);
		texture.update(pixels.data());
		window.clear(sf::Color(11, 22, 33));
		window.draw(sprite);
		window.display();
		glFinish();
		if (!clock.end())
			break;
	}
	clock.report("sfml", double(spritebench::t_allocations - start) / options.frames);
	return 0;
}
