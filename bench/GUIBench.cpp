// A frame with 20 GUIs of 10 widgets each (laid out, updated and drawn by the engine, then composed by the
// graphics component) against the same frame without the GUIs. The two run in alternating pairs on the
// main thread's CPU clock; the medians and their ratio are printed. Then the 2D draw calls, program switches and
// texture binds of the GUI frame with the renderer's shared atlas and with each kind on its own texture, the pixels
// that differ between the two, and the GUI frame's wall-clock time (the GPU work finished) both ways against its own
// geometry drawn as one untextured batch. Run from the program's folder.
#include <SDL.h>
#include <epoxy/gl.h>
#include <chrono>
#include <time.h>
#include <algorithm>
#include <cmath>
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
#include <Engine/Image/Image.hpp>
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

			// The 2D draw calls, program switches and texture binds of one GUI frame, with the shared atlas and with
			// each picture, glyph atlas and shape on its own texture or program (as before the atlas), and whether the
			// two frames' pixels differ.
			ITovelProfiler& profiler = *TovelEngine::GetProfiler();
			auto& sprite = *static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite());
			struct Counts
			{
				int32 draws = 0, programs = 0, textures = 0;
				Image picture;
			};
			const auto countFrame = [&](bool atlas) {
				sprite.setSharedAtlas(atlas);
				Counts c;
				profiler.endFrame();
				gui.update();
				gui.draw();
				// After the frame's state prefix (its first texture commands unbind both slots).
				bool prefix = true;
				for (const SpriteCommand& k : sprite.commands())
				{
					if (k.type == SpriteCommandType::NextBatch)
						prefix = false;
					if (prefix)
						continue;
					c.programs += k.type == SpriteCommandType::ShaderMode || k.type == SpriteCommandType::CustomPixelShader;
					c.textures += k.type == SpriteCommandType::Texture;
				}
				graphics->requestScreenshot(String());
				graphics->render();
				graphics->present();
				graphics->clearTargets();
				profiler.endFrame();
				c.draws = profiler.getStatistics().drawCalls2D;
				if (graphics->hasNewCapture())
					c.picture = graphics->getCapturedScreen();
				return c;
			};
			const Counts before = countFrame(false), after = countFrame(true);
			int32 differing = 0, largest = 0;
			const bool sameSize = before.picture.width() == after.picture.width() && before.picture.height() == after.picture.height();
			for (uint32 y = 0; sameSize && y < after.picture.height(); ++y)
				for (uint32 x = 0; x < after.picture.width(); ++x)
				{
					const Color a = before.picture[y][x], b = after.picture[y][x];
					const int32 d = std::max({ std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a) });
					differing += d != 0;
					largest = std::max(largest, d);
				}
			std::printf("GUI frame, own textures: %d draw calls, %d program switches, %d texture binds; shared atlas: %d draw calls, "
				"%d program switches, %d texture binds\n", before.draws, before.programs, before.textures, after.draws, after.programs, after.textures);
			if (sameSize && !after.picture.isEmpty())
				std::printf("pixels of the %ux%u frame that differ between the two: %d (largest difference %d)\n", after.picture.width(),
					after.picture.height(), differing, largest);
			else
				std::printf("the frames could not be captured\n");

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
			std::vector<double> guiWall, ownWall, batchWall;
			for (int i = 0; i < Pairs; ++i)
			{
				guiWall.push_back(wall(withGUIs));
				sprite.setSharedAtlas(false);
				ownWall.push_back(wall(withGUIs));
				sprite.setSharedAtlas(true);
				batchWall.push_back(wall(oneBatch));
			}
			const double gw = Median(guiWall), ow = Median(ownWall), bw = Median(batchWall);
			std::printf("GUI frame %.3f ms (own textures: %.3f ms), its geometry as %zu untextured batch(es) %.3f ms (wall clock, GPU work "
				"finished), ratio %.2f (own textures: %.2f)\n", gw * 1e3, ow * 1e3, meshes.size(), bw * 1e3, gw / bw, ow / bw);
		}
	}
	SDL_DestroyWindow(window);
	SDL_Quit();
	return status;
}
