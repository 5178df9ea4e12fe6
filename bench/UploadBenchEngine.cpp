// The upload scene of UploadScene.hpp through the engine: DynamicTexture::fill and Texture::draw every frame,
// System::Update for every frame. bench/upload_ratio.sh runs it beside UploadBenchSFML.
#include <epoxy/gl.h>
#include <cstring>
#include <Engine/Core/ITovelSystem.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Engine/Graphics/ITovelGraphics.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include <Engine/Window/ITovelWindow.hpp>
#include <Platform/Process/CommandLine.hpp>
#include "AllocationCount.hpp"
#include "UploadScene.hpp"

using namespace tvl;

void Main()
{
	std::vector<std::string> args = platform::ProcessArguments().value_or(std::vector<std::string>{});
	std::vector<char*> argv;
	for (std::string& a : args)
		argv.push_back(a.data());
	const spritebench::Options options = uploadbench::ParseOptions(int(argv.size()), argv.data());

	Window::Resize(uploadbench::Width, uploadbench::Height);
	TovelEngine::GetGraphics()->setVSync(false);
	const std::vector<uint8> pixels = uploadbench::Picture();
	Image image(uploadbench::Width, uploadbench::Height);
	std::memcpy(image.data(), pixels.data(), pixels.size());
	DynamicTexture texture(uploadbench::Width, uploadbench::Height, TextureFormat::R8G8B8A8_Unorm);

	spritebench::FrameClock clock(options);
	uint64 start = 0;
	bool drawn = false, counting = false;
	int frame = 0;
	while (System::Update())
	{
		if (drawn)
		{
			// The engine renders on this thread: the frame is done when the GPU work is.
			glFinish();
			if (!clock.end())
				break;
		}
		if (clock.measuring() && !counting)
		{
			counting = true;
			start = spritebench::t_allocations;
		}
		clock.begin();
		uploadbench::Change(image.dataAsUint8(), frame++);
		if (!texture.fill(image))
		{
			std::fprintf(stderr, "the texture was not filled\n");
			return;
		}
		texture.draw(Vec2{ 0, 0 }, Color(255, 255, 255, 255));
		drawn = true;
	}
	clock.report("engine", double(spritebench::t_allocations - start) / options.frames);
}
