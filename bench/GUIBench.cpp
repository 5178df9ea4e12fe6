// A frame with 20 GUIs of 10 widgets each (laid out, updated and drawn by the engine, then composed by the
// graphics component) against the same frame without the GUIs. The two run in alternating pairs on the
// main thread's CPU clock; the medians and their ratio are printed. Then the 2D draw calls of the GUI frame,
// with the renderer joining runs and with one draw per run, and the GUI frame's wall-clock time (the GPU work
// finished) against its own geometry drawn as one untextured batch. Run from the program's folder.
#include <SDL.h>
#include <epoxy/gl.h>
#include <chrono>
#include <time.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Core/ITovelProfiler.hpp>
#include <Engine/Graphics/CD3D11.hpp>
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Graphics/GUI.hpp>
#include <Engine/Graphics/ITovelFont.hpp>
#include <Engine/Graphics/ITovelGUI.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Engine/Window/WindowState.hpp>
#include <Platform/Memory/Heap.hpp>
#include <Platform/Video/Video.hpp>

using namespace tvl;

namespace
{
	double ThreadSeconds()
	{
		timespec t{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
		return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
	}

	double SecondsPerFrame(const std::function<void()>& frame, int frames)
	{
		const double begin = ThreadSeconds();
		for (int i = 0; i < frames; ++i)
			frame();
		return (ThreadSeconds() - begin) / frames;
	}

	double WallSeconds()
	{
		return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
	}

	double Median(std::vector<double> v)
	{
		std::sort(v.begin(), v.end());
		return v[v.size() / 2];
	}

	std::vector<GUI> MakeGUIs()
	{
		std::vector<GUI> guis;
		for (int i = 0; i < 20; ++i)
		{
			const GUI gui{ GUIStyle() };
			gui.setTitle(Format(u"Panel ", i));
			for (int w = 0; w < 5; ++w)
			{
				gui.add(Format(u"text", w), GUIText::Create(Format(u"Value ", w, u": ", i * 10 + w)));
				gui.addln(Format(u"button", w), GUIButton::Create(Format(u"Button ", w)));
			}
			TovelEngine::GetGUI()->setPos(gui.id(), Point{ (i % 5) * 120, (i / 5) * 110 });
			guis.push_back(gui);
		}
		return guis;
	}
}

int main()
{
	// As the engine's entry point does (bench/gui_heap.sh runs it both ways).
	platform::KeepHeapStable();
	if (!std::getenv("DISPLAY"))
		setenv("SDL_VIDEODRIVER", "offscreen", 0);
	setenv("TOVEL_MESSAGEBOX", "stderr", 0);
	if (SDL_Init(SDL_INIT_VIDEO) != 0)
		return 1;
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
	SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
	SDL_Window* window = SDL_CreateWindow("bench", 0, 0, 640, 480, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
	if (!window)
		return 1;
	int status = 0;
	{
		TovelEngine engine;
		auto* graphics = static_cast<CD3D11*>(TovelEngine::GetGraphics());
		WindowState windowState;
		windowState.clientSize = { 640, 480 };
		// The GUIs keep inside this client area.
		platform::WindowSnapshot snapshot;
		snapshot.exists = snapshot.shown = snapshot.focused = true;
		snapshot.client = { 0, 0, 640, 480 };
		snapshot.screen = snapshot.usable = { 0, 0, 1280, 720 };
		platform::SetWindowSnapshotForTesting(snapshot);
		TovelEngine::GetWindow()->update();
		if (!graphics->init(window, windowState, true) || !TovelEngine::GetFont()->init(window) || !TovelEngine::GetGUI()->init())
		{
			std::fprintf(stderr, "the engine did not start\n");
			status = 1;
		}
		else
		{
			ITovelGUI& gui = *TovelEngine::GetGUI();
			const auto compose = [&] {
				graphics->render();
				graphics->clearTargets();
			};
			// The GUIs' own share: layout, input and batching, without the composition that draws the batch.
			double guiSeconds = 0;
			const auto withGUIs = [&] {
				const double begin = ThreadSeconds();
				gui.update();
				gui.draw();
				guiSeconds += ThreadSeconds() - begin;
				compose();
			};
			std::vector<GUI> guis = MakeGUIs();
			constexpr int Pairs = 15, Frames = 20;
			// Warm-up: glyph atlases and buffers are made here.
			SecondsPerFrame(withGUIs, Frames);
			SecondsPerFrame(compose, Frames);
			// As the engine does once its first frame is presented.
			platform::ReleaseStartupHeap();
			std::vector<double> with, without, own;
			for (int i = 0; i < Pairs; ++i)
			{
				guiSeconds = 0;
				with.push_back(SecondsPerFrame(withGUIs, Frames));
				own.push_back(guiSeconds / Frames);
				without.push_back(SecondsPerFrame(compose, Frames));
			}
			const double mw = Median(with), mo = Median(without);
			std::printf("frame with 20 GUIs x 10 widgets: %.3f ms CPU, without: %.3f ms CPU, ratio %.2f (%d pairs of %d frames)\n",
				mw * 1e3, mo * 1e3, mw / mo, Pairs, Frames);
			std::printf("of which the GUIs' update and draw calls: %.3f ms CPU; the rest is the composition of their batch\n",
				Median(own) * 1e3);

			// The 2D draw calls of one GUI frame.
			ITovelProfiler& profiler = *TovelEngine::GetProfiler();
			auto& sprite = *static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite());
			const auto drawCalls = [&] {
				profiler.endFrame();
				withGUIs();
				profiler.endFrame();
				return profiler.getStatistics().drawCalls2D;
			};
			sprite.setJoinDraws(false);
			const int32 separate = drawCalls();
			sprite.setJoinDraws(true);
			const int32 joined = drawCalls();
			std::printf("2D draw calls of the GUI frame: %d joined, %d with one draw per run\n", joined, separate);

			// The same frame's geometry, batch by batch, as untextured meshes: one program, one draw a batch.
			std::vector<SpriteMesh> meshes;
			gui.update();
			gui.draw();
			for (std::size_t k = 0; k < sprite.batches().size(); ++k)
			{
				const auto begin = sprite.batches()[k];
				const auto end = k + 1 < sprite.batches().size() ? sprite.batches()[k + 1]
					: CSpriteD3D11T::BatchStart{ sprite.vertexWritePos(), sprite.indexWritePos() };
				SpriteMesh& m = meshes.emplace_back();
				m.vertices.assign(sprite.vertices() + begin.vertex, sprite.vertices() + end.vertex);
				m.indices.assign(sprite.indices() + begin.index, sprite.indices() + end.index);
			}
			compose();
			const auto oneBatch = [&] {
				for (const SpriteMesh& m : meshes)
					sprite.addMesh(Optional<Texture>(), m, Optional<Float2>(), Optional<Color>());
				compose();
			};
			const auto wall = [&](const std::function<void()>& frame) {
				const double begin = WallSeconds();
				for (int i = 0; i < Frames; ++i)
				{
					frame();
					glFinish();
				}
				return (WallSeconds() - begin) / Frames;
			};
			wall(oneBatch);
			std::vector<double> guiWall, separateWall, batchWall;
			for (int i = 0; i < Pairs; ++i)
			{
				guiWall.push_back(wall(withGUIs));
				sprite.setJoinDraws(false);
				separateWall.push_back(wall(withGUIs));
				sprite.setJoinDraws(true);
				batchWall.push_back(wall(oneBatch));
			}
			const double gw = Median(guiWall), sw = Median(separateWall), bw = Median(batchWall);
			std::printf("GUI frame %.3f ms (one draw per run: %.3f ms), its geometry as %zu untextured batch(es) %.3f ms (wall clock, GPU work "
				"finished), ratio %.2f\n", gw * 1e3, sw * 1e3, meshes.size(), bw * 1e3, gw / bw);
		}
	}
	SDL_DestroyWindow(window);
	SDL_Quit();
	return status;
}
