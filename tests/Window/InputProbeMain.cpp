// Reports on stdout what the input snapshot and the window state show, for the process tests.
#include <cstdio>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Window/ITovelInput.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Engine/Window/Key.hpp>

using namespace tvl;

void Main()
{
	System::SetExitEvents(ExitEvent::CloseButton);
	Size lastSize{};
	// Lies far outside any screen, so the first frame prints a position.
	Point lastMouse{ -100000, -100000 };
	bool ready = false;
	while (System::Update())
	{
		const uint32 frame = System::FrameCount();
		// Printed once, at the first frame with focus; keys sent earlier might go elsewhere.
		if (!ready && Window::Focused())
		{
			ready = true;
			std::printf("ready %u\n", frame);
		}
		if (KeyA.clicked())
			std::printf("A clicked %u\n", frame);
		if (KeyA.released())
			std::printf("A released %u\n", frame);
		if (MouseL.clicked())
		{
			const Point p = Mouse::Pos();
			std::printf("L clicked %u at %d %d\n", frame, p.x, p.y);
		}
		if (Mouse::Pos() != lastMouse)
		{
			lastMouse = Mouse::Pos();
			std::printf("mouse %d %d\n", lastMouse.x, lastMouse.y);
		}
		// The new size is not printed here but by the check below, once the window reports it.
		if (KeyR.clicked())
			Window::Resize(1024, 640);
		if (Window::Size() != lastSize)
		{
			lastSize = Window::Size();
			std::printf("size %d %d\n", lastSize.width, lastSize.height);
		}
		const String text = TovelEngine::GetInput()->getText();
		if (!text.empty())
			std::printf("text %s\n", Unicode::ToUTF8(text).c_str());
		// Output to a pipe is held in a buffer, so without a flush each frame the reading process
		// would see these lines late.
		std::fflush(stdout);
	}
}
