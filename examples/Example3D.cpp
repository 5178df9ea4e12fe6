// A first 3D scene: a ground, boxes and a bouncing ball under a directional light, in fog.
#include <cmath>
#include <Engine/Core/ITovelCommandLine.hpp>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Foundation/FileSystem.hpp>
#include <Engine/Foundation/NumberText.hpp>
#include <Engine/Foundation/Time.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Graphics/ScreenCapture.hpp>
#include <Engine/Render3D/ITovelPrimitive.hpp>
#include <Engine/Render3D/ITovelScene.hpp>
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
	Window::SetTitle(u"Example 3D");
	// The sky and the fog share a colour, so far things fade into it.
	const ColorF sky(0.6, 0.7, 0.8, 1);
	TovelEngine::GetGraphics()->setClearColor(sky);

	ITovelScene& scene = *TovelEngine::GetScene();
	const ITovelPrimitive& shapes = *TovelEngine::GetPrimitive();
	Camera camera;
	camera.position = Vec3{ 0, 5, -13 };
	camera.lookAt = Vec3{ 0, 1, 0 };
	scene.setCamera(camera, Window::Size());
	// The light comes from above, left and in front; lights and fog are set for the deferred draws.
	scene.setLightDeferred(0, Light(Vec3{ -0.4, 1, -0.6 }, ColorF(1, 0.95, 0.85, 1)));
	scene.setAmbientLightDeferred(ColorF(0.25, 0.25, 0.3, 1));
	scene.setFogDeferred(Fog{ sky, { 0.02, 0, 0, 0 }, FogType::ExponentialFog });

	while (NextFrame())
	{
		scene.drawDeferred(shapes.get(PrimitiveKind::Plane), none, Mat4x4::Scaling(200, 1, 200), ColorF(0.3, 0.6, 0.3, 1));
		for (int32 i = 0; i < 5; ++i)
		{
			const float x = -8.0f + 4.0f * float(i);
			scene.drawDeferred(shapes.get(PrimitiveKind::Box), none, Mat4x4::Scaling(2, 2, 2) * Mat4x4::Translation(x, 1, 3.0f * float(i % 2)),
				ColorF(0.8, 0.2 + 0.15 * i, 0.2, 1));
		}
		// The ball bounces once a second.
		const double t = (Time::GetMilliseconds() % 1000) / 1000.0;
		const float height = float(1 + 12 * t * (1 - t));
		scene.drawDeferred(shapes.get(PrimitiveKind::Sphere), none, Mat4x4::Translation(-2, height, -4), ColorF(0.2, 0.4, 0.9, 1));
	}
}
