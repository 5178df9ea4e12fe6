// The sprite scene through SFML 2.5 as a baseline: one sf::VertexArray of quads, drawn in one call a frame.
// Only SFML's public API is used; bench/sprite_ratio.sh runs it beside the engine.
#include <SFML/Graphics.hpp>
#include <epoxy/gl.h>
#include "AllocationCount.hpp"
#include "SpriteScene.hpp"

// Draws the moving quads through SFML and prints one line of timings. Set-up builds the texture
// and a vertex array of fixed size; each frame then moves the quads, rewrites their vertices in
// place and draws them together. The clock's begin() and end() enclose that work, and end() stops
// the loop after the last timed frame.
int main(int argc, char** argv)
{
	const spritebench::Options options = spritebench::ParseOptions(argc, argv);
	sf::RenderWindow window(sf::VideoMode(spritebench::Width, spritebench::Height), "SpriteBenchSFML");
	window.setVerticalSyncEnabled(false);
	window.setFramerateLimit(0);

	const std::vector<std::uint8_t> pixels = spritebench::TexturePixels();
	sf::Image image;
	image.create(spritebench::TextureSide, spritebench::TextureSide, pixels.data());
	sf::Texture texture;
	texture.loadFromImage(image);
	// Linear filtering, no mipmaps.
	texture.setSmooth(true);

	std::vector<spritebench::Quad> quads = spritebench::MakeQuads(options.sprites);
	sf::VertexArray vertices(sf::Quads, quads.size() * 4);
	// SFML takes texture coordinates in pixels by default, so the far edge is 64 here, not 1.
	const float s = float(spritebench::Side), t = float(spritebench::TextureSide);
	// Straight alpha: SFML's default blend mode.
	const sf::RenderStates states(sf::BlendAlpha, sf::Transform::Identity, &texture, nullptr);
	spritebench::FrameClock clock(options);
	std::uint64_t start = 0;
	bool counting = false;
	for (;;)
	{
		// The counter is read just once, when the warm-up is over, so that the average covers
		// timed frames only.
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
		spritebench::Move(quads);
		for (std::size_t i = 0; i < quads.size(); ++i)
		{
			const spritebench::Quad& q = quads[i];
			const sf::Color color(q.color[0], q.color[1], q.color[2], q.color[3]);
			// Quad i owns four consecutive vertices: quad 2 fills 8 to 11.
			sf::Vertex* v = &vertices[i * 4];
			// Corners go round the outline, as sf::Quads needs; a zigzag order would fold the
			// quad.
			v[0] = sf::Vertex(sf::Vector2f(q.x, q.y), color, sf::Vector2f(0, 0));
			v[1] = sf::Vertex(sf::Vector2f(q.x + s, q.y), color, sf::Vector2f(t, 0));
			v[2] = sf::Vertex(sf::Vector2f(q.x + s, q.y + s), color, sf::Vector2f(t, t));
			v[3] = sf::Vertex(sf::Vector2f(q.x, q.y + s), color, sf::Vector2f(0, t));
		}
		window.clear(sf::Color(11, 22, 33));
		window.draw(vertices, states);
		window.display();
		glFinish();
		if (!clock.end())
			break;
	}
	clock.report("sfml", double(spritebench::t_allocations - start) / options.frames);
	return 0;
}
