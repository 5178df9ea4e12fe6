// The engine's side of the start-up benchmark: the engine starts as any program on it does, the window takes the
// game's size and the first frame is presented; then the start-up steps' marks are reported to StartupBench.
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/StartupTimeline.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include "StartupReport.hpp"

void Main()
{
	tvl::MarkStartup("main thread");
	tvl::Window::Resize(1024, 640);
	// The first update shows the window; the second presents the first frame.
	tvl::System::Update();
	tvl::System::Update();
	const unsigned long long frame = startup::Now();
	std::vector<std::pair<std::string, unsigned long long>> marks;
	for (const tvl::StartupMark& m : tvl::StartupMarks())
		marks.emplace_back(m.step, m.nanoseconds);
	startup::Report(marks, frame);
}
