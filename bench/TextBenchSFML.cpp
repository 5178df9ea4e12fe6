// The text workloads of TextScene.hpp through SFML 2.5's sf::Font and sf::Text as a baseline, one sf::Text a
// string. Only SFML's public API is used; bench/text_ratio.sh runs it beside the engine.
#include <SFML/Graphics.hpp>
#include <epoxy/gl.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <chrono>
#include <cmath>
#include "TextScene.hpp"

namespace
{
	// The em in pixels of the engine's Font(size): a cell 2 x size high over the face's Windows ascent and descent.
	int EmOf(int size)
	{
		FT_Library library = nullptr;
		FT_Face face = nullptr;
		int em = 0;
		// The && skips opening the face when FreeType did not start, and em then keeps its 0,
		// which main takes as failure.
		if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, textbench::FontFile, 0, &face) == 0)
		{
			const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
			// FreeType gives the descender as a negative number below the baseline, usWinDescent
			// as a positive one, so only the fallback is negated before the two are added.
			const double ascent = os2 ? os2->usWinAscent : face->ascender, descent = os2 ? os2->usWinDescent : -face->descender;
			// For example, size 12 on a face of 2048 units with ascent + descent = 2400 gives 2 x
			// 12 x 2048 / 2400 = 20.48, so an em of 20.
			em = int(std::lround(2.0 * size * face->units_per_EM / (ascent + descent)));
			FT_Done_Face(face);
		}
		// Released outside the block above, because the library may have started although the face
		// did not open.
		if (library)
			FT_Done_FreeType(library);
		return em;
	}

	sf::String FromUtf16(const std::u16string& s)
	{
		return sf::String::fromUtf16(s.begin(), s.end());
	}

	void Poll(sf::RenderWindow& window)
	{
		sf::Event event;
		// The events are taken off the queue and dropped, so closing the window does not end a
		// run.
		while (window.pollEvent(event))
		{
		}
	}

	const sf::Color Clear(11, 22, 33);

	int First(sf::RenderWindow& window, const textbench::Options& o, unsigned em)
	{
		const std::vector<std::u16string> lines = textbench::FirstLines();
		std::vector<double> times, cpus;
		// One empty frame before the clock starts, so the first run does not pay for warming up
		// the window and the context.
		window.clear(Clear);
		window.display();
		glFinish();
		for (int run = 0; run < o.runs; ++run)
		{
			// A new font per run starts with no glyphs rendered, so each run rasterises them all
			// again. Loading the file stays outside the timed part.
			sf::Font font;
			if (!font.loadFromFile(textbench::FontFile))
				return 1;
			Poll(window);
			const auto begin = std::chrono::steady_clock::now();
			const double cpu = spritebench::ProcessCPUMilliseconds();
			std::vector<sf::Text> texts;
			texts.reserve(lines.size());
			for (std::size_t k = 0; k < lines.size(); ++k)
			{
				texts.emplace_back(FromUtf16(lines[k]), font, em);
				texts.back().setPosition(0.0f, textbench::FirstLineY(int(k)));
			}
			window.clear(Clear);
			for (const sf::Text& t : texts)
				window.draw(t);
			window.display();
			// display() may return while the GPU is still drawing; waiting here puts that work
			// inside the measured time.
			glFinish();
			times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
			cpus.push_back(spritebench::ProcessCPUMilliseconds() - cpu);
		}
		textbench::Report("sfml", o, textbench::Median(times), textbench::Median(cpus));
		return 0;
	}

	int Moving(sf::RenderWindow& window, const textbench::Options& o, unsigned em)
	{
		// sf::Text keeps a pointer to its font, so the font is declared before the texts and
		// outlives them.
		sf::Font font;
		if (!font.loadFromFile(textbench::FontFile))
			return 1;
		std::vector<sf::Text> texts;
		for (const std::u16string& s : textbench::MovingStrings(o.strings))
			texts.emplace_back(FromUtf16(s), font, em);
		std::vector<spritebench::Quad> places = textbench::MovingPlaces(o.strings);
		std::vector<double> times, cpus;
		// The loop counts measured frames, not drawn ones: with warmup 10 and frames 200 it draws
		// 210, and frame 10 is the first one kept.
		for (int frame = 0; int(times.size()) < o.frames; ++frame)
		{
			const auto begin = std::chrono::steady_clock::now();
			const double cpu = spritebench::ProcessCPUMilliseconds();
			Poll(window);
			spritebench::Move(places);
			window.clear(Clear);
			for (std::size_t i = 0; i < texts.size(); ++i)
			{
				const spritebench::Quad& q = places[i];
				texts[i].setPosition(q.x, q.y);
				texts[i].setFillColor(sf::Color(q.color[0], q.color[1], q.color[2], q.color[3]));
				window.draw(texts[i]);
			}
			window.display();
			glFinish();
			if (frame >= o.warmup)
			{
				times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
				cpus.push_back(spritebench::ProcessCPUMilliseconds() - cpu);
			}
		}
		textbench::Report("sfml", o, textbench::Median(times), textbench::Median(cpus));
		return 0;
	}
}

int main(int argc, char** argv)
{
	const textbench::Options options = textbench::ParseOptions(argc, argv);
	// An em given on the command line wins. Otherwise it is read from the font file, whose
	// relative path needs the right working directory.
	const int em = options.em > 0 ? options.em : EmOf(options.size);
	if (em <= 0)
		return 1;
	sf::RenderWindow window(sf::VideoMode(textbench::Width, textbench::Height), "TextBenchSFML");
	// With vertical sync or a frame limit, display() would wait and the times would show that wait
	// instead of the drawing.
	window.setVerticalSyncEnabled(false);
	window.setFramerateLimit(0);
	// Any workload name other than "first" runs the moving one. The cast to unsigned is fine
	// because em is above 0 here.
	return options.workload == "first" ? First(window, options, unsigned(em)) : Moving(window, options, unsigned(em));
}
