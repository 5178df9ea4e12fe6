#include <Engine/Audio/Sound.hpp>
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

	const Sound music(u"data/Flipdisc+/chess.mp3", SoundLoop(false), 0, 2.0);
	music.setVolume(0.35);
	music.setLoop(true);
	music.play(0);
	Window::SetTitle(u"Flipdisc+");

	while (System::Update())
		game.frame(FrameInput{ Time::GetMilliseconds(), Mouse::Pos(), MouseL.clicked() }, screen);
}
