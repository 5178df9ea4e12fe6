// Runs empty frames and reports the frame count on stdout, for the screenshot process test.
#include <cstdio>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Window/ITovelWindow.hpp>

using namespace tvl;

void Main()
{
	System::SetExitEvents(ExitEvent::CloseButton);
	while (System::Update())
	{
		const uint32 frame = System::FrameCount();
		if (frame % 30 == 0)
		{
			const Size size = Window::Size();
			std::printf("frame %u size %d %d\n", frame, size.width, size.height);
			std::fflush(stdout);
		}
	}
}
