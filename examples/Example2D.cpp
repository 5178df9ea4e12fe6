// A first 2D program: a sprite moved by the arrow keys, a few shapes, text, and a beep on the space key.
#include <cmath>
#include <numbers>
#include <Engine/Audio/Sound.hpp>
#include <Engine/Core/ITovelCommandLine.hpp>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/NumberText.hpp>
#include <Engine/Foundation/Palette.hpp>
#include <Engine/Graphics/Font.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Graphics/ScreenCapture.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Engine/Window/Key.hpp>

using namespace tvl;

namespace
{
	// System::Update, except with "--frames N [--screenshot FILE]" (how the tests run the examples): then
	// the N-th frame is the last one, saved as a PNG.
	bool NextFrame()
	{
		static bool read = false;
		static uint32 frames = 0, shown = 0;
		static String screenshot;
		if (!read)
		{
			read = true;
			const std::vector<String>& args = TovelEngine::GetCommandLine()->getArguments();
			for (std::size_t i = 1; i + 1 < args.size(); i += 2)
			{
				if (args[i] == u"--frames")
					frames = ParseUInt32(args[i + 1]).value_or(0);
				else if (args[i] == u"--screenshot")
				{
					// The program may have moved to its own folder at start: a relative name is the user's.
					screenshot = args[i + 1];
					if (!screenshot.starts_with(u'/'))
						screenshot = FileSystem::InitialPath() + screenshot;
				}
			}
		}
		const bool last = frames > 0 && ++shown >= frames;
		if (last && !screenshot.empty())
			ScreenCapture::SaveScreenshot(screenshot);
		return System::Update() && !last;
	}

	// The sprite's picture, drawn here so the example needs no file: Texture(u"data/player.png") loads one.
	Image PlayerPicture()
	{
		Image image(48, 48, Color(0, 0, 0, 0));
		for (int32 y = 0; y < 48; ++y)
			for (int32 x = 0; x < 48; ++x)
				if (std::hypot(x - 23.5, y - 23.5) < 22)
					image[y][x] = (x > 12 && x < 20 && y > 14 && y < 22) || (x > 28 && x < 36 && y > 14 && y < 22) ? Palette::Black : Palette::Gold;
		return image;
	}
}

void Main()
{
	Window::SetTitle(u"Example 2D");
	TovelEngine::GetGraphics()->setClearColor(ColorF(0.2, 0.3, 0.4, 1));

	const Texture player(PlayerPicture());
	const Font font(24, u"M+ 1p bold");
	// 0.2 s of a 660 Hz tone; Sound(u"data/beep.wav") plays a file.
	const Sound beep(Wave::Generate(0.2, [](double t) { return 0.4 * std::sin(2 * std::numbers::pi * 660 * t); }, Wave::DefaultRate));

	Vec2 pos{ 296, 300 };
	while (NextFrame())
	{
		const double speed = 4;
		if (KeyLeft.pressed())
			pos.x -= speed;
		if (KeyRight.pressed())
			pos.x += speed;
		if (KeyUp.pressed())
			pos.y -= speed;
		if (KeyDown.pressed())
			pos.y += speed;
		if (KeySpace.clicked())
			beep.playMulti();

		Rect{ 40, 40, 160, 100 }.draw(Palette::Orange);
		Rect{ 40, 40, 160, 100 }.drawFrame(0, 4, Palette::White);
		Circle{ Vec2{ 420, 90 }, 50 }.draw(Palette::LimeGreen);
		Circle{ Vec2{ 420, 90 }, 50 }.drawFrame(2, 2, Palette::Black);
		Line{ Vec2{ 40, 200 }, Vec2{ 600, 200 } }.draw(3, Palette::SkyBlue);
		font.draw(u"Arrow keys move, space beeps", Vec2{ 40, 420 }, Palette::White);

		player.draw(pos, Color(255, 255, 255));
	}
}
