// The text workloads of TextScene.hpp through the engine: Font and DrawableString::draw, System::Update for every
// frame. bench/text_ratio.sh runs it beside TextBenchSFML.
#include <epoxy/gl.h>
#include <chrono>
#include <cstdio>
#include <Engine/Core/CProfiler.hpp>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/Font.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Platform/Process/CommandLine.hpp>
#include "TextScene.hpp"

using namespace tvl;

namespace
{
	void First(const textbench::Options& o)
	{
		const std::vector<std::u16string> lines = textbench::FirstLines();
		std::vector<double> times, cpus;
		// A frame without text first: the window and the device are warm.
		System::Update();
		glFinish();
		for (int run = 0; run < o.runs; ++run)
		{
			{
				const Font font(o.size, u"Meiryo");
				const auto begin = std::chrono::steady_clock::now();
				const double cpu = spritebench::ProcessCPUMilliseconds();
				for (std::size_t k = 0; k < lines.size(); ++k)
					font(String(lines[k])).draw(Vec2{ 0, textbench::FirstLineY(int(k)) }, Color(255, 255, 255));
				if (!System::Update())
					return;
				glFinish();
				times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
				cpus.push_back(spritebench::ProcessCPUMilliseconds() - cpu);
			}
			// The dropped font's atlases go with the next frame.
			if (!System::Update())
				return;
		}
		textbench::Report("engine", o, textbench::Median(times), textbench::Median(cpus));
	}

	// Resident kilobytes of the process (VmRSS).
	long ResidentKB()
	{
		std::FILE* status = std::fopen("/proc/self/status", "r");
		char line[256];
		long kb = -1;
		while (status && std::fgets(line, sizeof(line), status))
			if (std::sscanf(line, "VmRSS: %ld", &kb) == 1)
				break;
		if (status)
			std::fclose(status);
		return kb;
	}

	// A font made, drawn and dropped every frame, as a program making one per scene or style would: the resident
	// size after the first 100 fonts and after all of them.
	void Churn(const textbench::Options& o)
	{
		// On purpose: the profiler's warning about assets made and dropped in bulk would end the program.
		if (auto* profiler = dynamic_cast<CProfiler*>(TovelEngine::GetProfiler()))
			profiler->setWarningEnabled(false);
		long settled = 0;
		for (int frame = 0; frame < o.frames; ++frame)
		{
			{
				const Font font(o.size, u"Meiryo");
				font(u"Font が作られ、描かれ、捨てられる 0123").draw(Vec2{ 8, 8 });
			}
			if (!System::Update())
				return;
			if (frame == 99)
				settled = ResidentKB();
		}
		std::printf("engine churn %d fonts %d: RSS after 100 %ld kB, after all %ld kB\n", o.size, o.frames, settled, ResidentKB());
		std::fflush(stdout);
	}

	void Moving(const textbench::Options& o)
	{
		const Font font(o.size, u"Meiryo");
		std::vector<DrawableString> texts;
		for (const std::u16string& s : textbench::MovingStrings(o.strings))
			texts.push_back(font(String(s)));
		std::vector<spritebench::Quad> places = textbench::MovingPlaces(o.strings);
		std::vector<double> times, cpus;
		bool drawn = false;
		auto begin = std::chrono::steady_clock::now();
		double cpu = 0;
		int done = 0;
		while (System::Update())
		{
			if (drawn)
			{
				// The engine renders on this thread: the frame is done when the GPU work is.
				glFinish();
				if (done++ >= o.warmup)
				{
					times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
					cpus.push_back(spritebench::ProcessCPUMilliseconds() - cpu);
					if (int(times.size()) >= o.frames)
						break;
				}
			}
			begin = std::chrono::steady_clock::now();
			cpu = spritebench::ProcessCPUMilliseconds();
			spritebench::Move(places);
			for (std::size_t i = 0; i < texts.size(); ++i)
			{
				const spritebench::Quad& q = places[i];
				texts[i].draw(Vec2{ q.x, q.y }, Color(q.color[0], q.color[1], q.color[2], q.color[3]));
			}
			drawn = true;
		}
		textbench::Report("engine", o, textbench::Median(times), textbench::Median(cpus));
	}
}

void Main()
{
	std::vector<std::string> args = platform::ProcessArguments().value_or(std::vector<std::string>{});
	std::vector<char*> argv;
	for (std::string& a : args)
		argv.push_back(a.data());
	const textbench::Options options = textbench::ParseOptions(int(argv.size()), argv.data());

	Window::Resize(textbench::Width, textbench::Height);
	TovelEngine::GetGraphics()->setVSync(false);
	if (options.workload == "first")
		First(options);
	else if (options.workload == "churn")
		Churn(options);
	else
		Moving(options);
}
