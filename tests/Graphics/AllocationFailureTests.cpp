// Textures and fonts made when allocations fail: this program replaces the global allocation functions.
#include <gtest/gtest.h>
#include "FakeGlyphSource.hpp"
#include "GLTestSupport.hpp"
#include <Engine/Core/CAsset.hpp>
#include <Engine/Core/FontAsset.hpp>
#include <Engine/Graphics/CFont.hpp>
#include <Engine/Graphics/GUI.hpp>
#include <Engine/Graphics/Shader.hpp>
#include <Engine/Graphics/Texture.hpp>
#include <Engine/Image/Image.hpp>
#include "support/AllocationSweep.hpp"

using namespace tvl;
using namespace tvl::test;

namespace
{
	Image Picture(uint32 w, uint32 h)
	{
		Image image(w, h);
		for (uint32 y = 0; y < h; ++y)
			for (uint32 x = 0; x < w; ++x)
				image[y][x] = Color(uint8(x * 7), uint8(y * 5), 90, 255);
		return image;
	}

	// The texture creations every back end is driven through.
	std::vector<AllocationSweep> TextureSweeps(const TempFolder& folder)
	{
		const Image picture = Picture(64, 32);
		const String path = folder.path("picture.png");
		EXPECT_TRUE(picture.save(path));
		const std::vector<Image> levels = { Picture(16, 8), Picture(8, 4), Picture(4, 2) };
		std::vector<AllocationSweep> sweeps;
		sweeps.emplace_back("Texture of an image", [picture] { return !Texture(picture, TextureDesc::Mipped).isEmpty(); }, "64 x 32");
		sweeps.emplace_back("Texture of a file", [path] { return !Texture(path).isEmpty(); }, "picture.png");
		sweeps.back().orNamed = "64 x 32";
		sweeps.emplace_back("Texture of mip images", [levels] { return !Texture(levels, TextureDesc::Mipped).isEmpty(); }, "16 x 8");
		sweeps.emplace_back("DynamicTexture", [] { return !DynamicTexture(48, 40, TextureFormat::R32G32B32A32_Float).isEmpty(); }, "48 x 40");
		return sweeps;
	}

	class GraphicsAllocations : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			auto& fonts = *static_cast<CFont*>(TovelEngine::GetFont());
			fonts.setGlyphSource(std::make_unique<FakeGlyphSource>(std::make_shared<FakeFontState>()));
			ASSERT_TRUE(fonts.init(nullptr));
		}

		GraphicsEngine g{ RecordingFactory() };
		TempFolder folder;
	};
}

// A texture, font, shader or GUI that memory cannot hold is id 0 with a line naming its size, file or name;
// nothing escapes.
TEST_F(GraphicsAllocations, TexturesFontsShadersAndGUIsFailWithoutThrowing)
{
	std::vector<AllocationSweep> sweeps = TextureSweeps(folder);
	sweeps.emplace_back("Font", [] { return !Font(20, u"Face").isEmpty(); }, "Face");
	ASSERT_TRUE(FontAsset::Register(u"score", 18, u"Face"));
	sweeps.emplace_back("FontAsset", [] {
		const bool made = !FontAsset(u"score").isEmpty();
		// Made anew by each call.
		failing::Pause pause;
		TovelEngine::GetAsset()->release(u"Font", u"score");
		return made;
	}, "score");
	sweeps.back().orNamed = "Face";
	folder.write("plain.ps", "#version 450\nout vec4 color;\nvoid main() { color = vec4(1.0); }\n");
	const String shaderPath = folder.path("plain.ps");
	sweeps.emplace_back("PixelShader of a file", [shaderPath] { return !PixelShader(shaderPath, true).isEmpty(); }, "plain.ps");
	sweeps.emplace_back("GUI", [] { return !GUI(GUIStyle()).isEmpty(); }, "GUI");
	for (AllocationSweep& sweep : sweeps)
	{
		sweep.randomRuns = 10;
		sweep.run();
	}
}

// The CPU copy of a float texture of the largest size is 4 GiB: under a limit of the address space the texture
// is id 0 with its size in the line.
TEST_F(GraphicsAllocations, ALargestFloatTextureBeyondTheAddressSpaceIsIdZero)
{
	PausedLogCapture log;
	uint32 id = 1;
	{
		failing::Scope scope;
		failing::FailLargerThan(std::uint64_t(1) << 30);
		id = DynamicTexture(16384, 16384, TextureFormat::R32G32B32A32_Float).id();
	}
	EXPECT_EQ(id, 0u);
	EXPECT_TRUE(log.sawAnyContaining("16384 x 16384"));
}

// The GL device's creations, with only operator new failing: the GL driver does not survive a malloc that
// gave null.
TEST(GraphicsGLAllocations, TexturesFailWithoutThrowing)
{
	GLWindow window(false);
	if (!window.window)
		GTEST_SKIP() << "no GL window: " << SDL_GetError();
	GraphicsEngine g(GLFactory(window.window), Size{ 64, 48 }, window.window);
	ASSERT_TRUE(g.ok);
	TempFolder folder;
	for (AllocationSweep& sweep : TextureSweeps(folder))
	{
		sweep.newOnly = true;
		sweep.randomRuns = 5;
		sweep.run();
	}
}
