// A first GUI: a panel with a title, a line of text and two buttons that change it.
#include <Engine/Core/ITovelCommandLine.hpp>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/NumberText.hpp>
#include <Engine/Graphics/GUI.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Graphics/ScreenCapture.hpp>
#include <Engine/Window/ITovelWindow.hpp>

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
}

void Main()
{
	Window::SetTitle(u"Example GUI");
	TovelEngine::GetGraphics()->setClearColor(ColorF(0.9, 0.9, 0.85, 1));

	GUIStyle style;
	style.showTitle = true;
	style.width = 300;
	const GUI gui(style);
	gui.setTitle(u"Counter");
	const std::shared_ptr<GUIText> count = GUIText::Create(u"Pushed 0 times");
	gui.addln(u"count", count);
	gui.add(u"more", GUIButton::Create(u"Push"));
	gui.add(u"reset", GUIButton::Create(u"Reset"));
	gui.setCenter(Point{ 320, 240 });

	int32 pushes = 0;
	while (NextFrame())
	{
		// The GUI is updated and drawn by the engine every frame; its buttons say when they were pushed.
		if (gui.button(u"more").pushed())
			++pushes;
		if (gui.button(u"reset").pushed())
			pushes = 0;
		count->text = Format(u"Pushed ", pushes, u" times");
	}
}
