// The sprite scene through SFML 2.5 as a baseline: one sf::VertexArray of quads, drawn in one call a frame.
// Only SFML's public API is used; bench/sprite_ratio.sh runs it beside the engine.
#include <SFML/Graphics.hpp>
#include "AllocationCount.hpp"
#include "SpriteScene.hpp"

int main(int argc, char** argv)
{
	const spritebench::Options options = spritebench::ParseOptions(argc, argv);
	sf::RenderWindow window(sf::VideoMode(spritebench::Width, spritebench::Height), "SpriteBenchSFML");
	window.setVerticalSyncEnabled(false);
	window.setFramerateLimit(0);

	const std::vector<std::uint8_t> pixels = spritebench::TexturePixels();
	sf::Image image;
	image.create(spritebench::Side, spritebench::Side, pixels.data());
	sf::Texture texture;
	texture.loadFromImage(image);
	// Filtered like the engine's default sampler.
	texture.setSmooth(true);

	sf::VertexArray quads(sf::Quads, std::size_t(options.sprites) * 4);
	const float s = float(spritebench::Side);
	spritebench::FrameClock clock(options);
	std::uint64_t start = 0;
	bool started = false;
	for (;;)
	{
		sf::Event event;
		while (window.pollEvent(event))
		{
		}
		for (int i = 0; i < options.sprites; ++i)
		{
			float x = 0, y = 0;
			std::uint8_t c[4];
			spritebench::Position(i, clock.frame() + 1, x, y);
			spritebench::Tint(i, c);
			const sf::Color color(c[0], c[1], c[2], c[3]);
			sf::Vertex* v = &quads[std::size_t(i) * 4];
			v[0] = sf::Vertex(sf::Vector2f(x, y), color, sf::Vector2f(0, 0));
			v[1] = sf::Vertex(sf::Vector2f(x + s, y), color, sf::Vector2f(s, 0));
			v[2] = sf::Vertex(sf::Vector2f(x + s, y + s), color, sf::Vector2f(s, s));
			v[3] = sf::Vertex(sf::Vector2f(x, y + s), color, sf::Vector2f(0, s));
		}
		window.clear(sf::Color(11, 22, 33));
		window.draw(quads, &texture);
		window.display();
		const bool more = clock.tick();
		if (clock.measuring() && !started)
		{
			started = true;
			start = spritebench::t_allocations;
		}
		if (!more)
			break;
	}
	clock.report("sfml", double(spritebench::t_allocations - start) / options.frames);
	return 0;
}
