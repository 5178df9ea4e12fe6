/*
 * Registers the fonts before anything draws with them, then feeds the clock, mouse position and
 * click to the game once per frame until System::Update returns false.
 */
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Foundation/Time.hpp>
#include <Engine/Window/ITovelInput.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Engine/Window/Key.hpp>
#include "BoardView.hpp"

using namespace tvl;
using namespace tvl::flipdisc;

void Main()
{
	RegisterFonts();
	GameScreen screen;
	Game game;
	Window::Resize(1024, 640);

	const Sound music = StartMusic();
	Window::SetTitle(u"Flipdisc+");

	while (System::Update())
		game.frame(FrameInput{ Time::GetMilliseconds(), Mouse::Pos(), MouseL.clicked() }, screen);
}
