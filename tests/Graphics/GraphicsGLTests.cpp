/*
 * Runs the engine on a real OpenGL device and judges it by the bytes read back from its targets,
 * the swap chain's capture and a saved screenshot. Tests set a target up, draw or copy through the
 * engine or the raw context, and then compare what ReadBack returns. The full-screen draw sets
 * states and shaders of its own, so tests that want others call it first and override them
 * afterwards. Several tests aim at work the device may put off, such as clears, storage and
 * linking, which makes the order of calls part of what they check.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include "GLTestSupport.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Image/Image.hpp>
#include <Engine/Graphics/CTextureD3D11.hpp>
#include <Engine/Graphics/ITovelFullScreenTriangle.hpp>
#include <Engine/Graphics/ITovelShader.hpp>
#include <Engine/Graphics/Shader.hpp>

namespace tvl
{
	using test::GraphicsGLTest;
	using test::ReadBack;

	TEST_F(GraphicsGLTest, FrameShowsTheClearColour)
	{
		g->graphics->clearTargets();
		g->graphics->render();
		ASSERT_TRUE(g->core().swapChain.captureScreen());
		const auto pixels = ReadBack(device(), g->core().renderTargets.backBuffer.texture);
		ASSERT_GE(pixels.size(), 4u);
		// No call in this test sets a clear colour, so 11, 22, 33 is the one the engine was
		// started with. Nothing is drawn over it, and it has to come through the final copy
		// unchanged.
		EXPECT_EQ(pixels[0], 11);
		EXPECT_EQ(pixels[1], 22);
		EXPECT_EQ(pixels[2], 33);
		EXPECT_EQ(pixels[3], 255);
		EXPECT_TRUE(g->graphics->present());
	}

	TEST_F(GraphicsGLTest, ScreenshotHoldsTheFrameTopRowFirst)
	{
		auto& targets = g->core().renderTargets;
		// The white band below comes from a single-sampled texture, and a region copy needs the
		// same sample count on both sides.
		if (targets.target2D.texture->desc.sampleCount != 1)
			GTEST_SKIP() << "the 2D target is multisampled here";
		// A white band over the top rows of the 2D target, so that an upside-down file would show.
		g->graphics->clearTargets();
		std::vector<uint8> white(64 * 8 * 4, 255);
		auto* textures = static_cast<CTextureD3D11*>(TovelEngine::GetTexture());
		const uint32 id = textures->create(64, 8, white.data(), uint32(white.size()), 64 * 4, TextureFormat::R8G8B8A8_Unorm);
		ASSERT_NE(id, 0u);
		// Right and bottom are exclusive, so the band covers rows 0 to 7. That is why the checks
		// sit on row 7 and row 8, on either side of its edge.
		const gpu::Box box{ 0, 0, 64, 8 };
		// The copy has to fall between clearTargets, which would wipe it, and render, which
		// carries the 2D target to the back buffer.
		g->context().CopySubresourceRegion(targets.target2D.texture, 0, 0, textures->record(id)->texture, &box);
		g->graphics->render();

		test::TempFolder folder;
		g->graphics->requestScreenshot(folder.path("shot.png"));
		// The request names the file, and it is present that has to succeed before the file can be
		// loaded.
		ASSERT_TRUE(g->graphics->present());
		const Image shot(folder.path("shot.png"));
		ASSERT_EQ(shot.width(), 64u);
		ASSERT_EQ(shot.height(), 48u);
		EXPECT_EQ(shot[0][0], Color(255, 255, 255, 255));
		EXPECT_EQ(shot[7][63], Color(255, 255, 255, 255));
		EXPECT_EQ(shot[8][0], Color(11, 22, 33, 255));
		EXPECT_EQ(shot[47][63], Color(11, 22, 33, 255));
		EXPECT_EQ(g->graphics->getCapturedScreen()[0][0], shot[0][0]);
		// The ID came straight from create and no handle owns it, so it has to be given back by
		// hand.
		textures->release(id);
	}

	TEST_F(GraphicsGLTest, SRGBTargetStoresEncodedClear)
	{
		// The 3D target has no texture until a pass first needs it, so it must be prepared before
		// it can be cleared.
		ASSERT_TRUE(g->core().renderTargets.prepare(D3D11RenderTargets::Binding::Forward));
		RenderTarget& t3 = g->core().renderTargets.target3D;
		t3.clearColor = ColorF(0.5, 0.5, 0.5, 1.0);
		t3.clear(g->context());
		const auto pixels = ReadBack(device(), t3.texture);
		// 0.5 to the power of 2.2 is about 0.218; the sRGB curve turns that into about 0.504, or
		// 128 of 255. Alpha is not encoded and stays at 255.
		EXPECT_NEAR(pixels[0], 128, 1) << "0.5 raised to 2.2 and encoded back";
		EXPECT_EQ(pixels[3], 255);
	}

	// The device may put a clear off until the target is used: whatever reads or writes the target first sees the last
	// clear, not the one before it nor the contents before both.
	TEST_F(GraphicsGLTest, AClearHoldsForWhateverUsesTheTargetFirst)
	{
		auto& targets = g->core().renderTargets;
		RenderTarget& t2 = targets.target2D;
		if (t2.texture->desc.sampleCount != 1)
			GTEST_SKIP() << "the 2D target is multisampled here";
		const Color first(200, 0, 0, 255), last(0, 100, 50, 255);
		const auto clearTwice = [&] {
			// The two colours differ in all three channels, so a clear that was skipped or applied
			// in the wrong order shows in the result.
			for (const Color c : { first, last })
			{
				t2.clearColor = ColorF(c);
				t2.clear(g->context());
			}
		};
		const auto pixel = [](const std::vector<uint8>& p, std::size_t i) { return Color(p[i * 4], p[i * 4 + 1], p[i * 4 + 2], p[i * 4 + 3]); };
		const std::size_t count = std::size_t(t2.width) * std::size_t(t2.height);

		clearTwice();
		const auto read = ReadBack(device(), t2.texture);
		ASSERT_EQ(read.size(), count * 4);
		EXPECT_EQ(pixel(read, 0), last) << "read back";
		EXPECT_EQ(pixel(read, count - 1), last) << "read back";

		// The read above has already made the earlier clear take effect, so the target is cleared
		// twice again to give the draw a waiting clear of its own.
		clearTwice();
		// This binding makes the back buffer the destination and the 2D target the source, so the
		// waiting clear must be carried out before the draw samples it.
		targets.bind(D3D11RenderTargets::Binding::FinalCopy);
		TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Resolve);
		const auto sampled = ReadBack(device(), targets.backBuffer.texture);
		ASSERT_EQ(sampled.size(), count * 4);
		EXPECT_EQ(pixel(sampled, 0), last) << "sampled by a draw";
		EXPECT_EQ(pixel(sampled, count - 1), last) << "sampled by a draw";

		clearTwice();
		std::vector<uint8> white(4 * 4 * 4, 255);
		auto* textures = static_cast<CTextureD3D11*>(TovelEngine::GetTexture());
		const uint32 id = textures->create(4, 4, white.data(), uint32(white.size()), 4 * 4, TextureFormat::R8G8B8A8_Unorm);
		ASSERT_NE(id, 0u);
		const gpu::Box box{ 0, 0, 4, 4 };
		// The copy touches a 4x4 corner and nothing else. If the waiting clear were dropped, the
		// far corner would be wrong, and if it ran after the copy, the white pixels would be lost.
		g->context().CopySubresourceRegion(t2.texture, 0, 0, textures->record(id)->texture, &box);
		const auto written = ReadBack(device(), t2.texture);
		ASSERT_EQ(written.size(), count * 4);
		EXPECT_EQ(pixel(written, 0), Color(255, 255, 255, 255)) << "partly overwritten";
		EXPECT_EQ(pixel(written, count - 1), last) << "partly overwritten";
		textures->release(id);
	}

	TEST_F(GraphicsGLTest, TexturedFullScreenPassCopiesRowsInOrder)
	{
		// A 64x48 source whose rows differ, so that a flip would show.
		std::vector<uint8> image(64 * 48 * 4);
		for (int y = 0; y < 48; ++y)
			for (int x = 0; x < 64; ++x)
			{
				uint8* p = &image[(y * 64 + x) * 4];
				// The largest values are 63 * 4 = 252 and 47 * 5 = 235. Both fit in a byte, so no
				// two columns and no two rows look alike.
				p[0] = uint8(x * 4);
				p[1] = uint8(y * 5);
				p[2] = 200;
				p[3] = 255;
			}
		auto* textures = TovelEngine::GetTexture();
		Image picture(64, 48);
		std::memcpy(picture.dataAsUint8(), image.data(), image.size());
		// A raw texture, and an image texture whose mip levels go up with it.
		const Texture raw = Texture(textures->create(64, 48, image.data(), uint32(image.size()), 64 * 4, TextureFormat::R8G8B8A8_Unorm));
		const Texture mipped(picture, TextureDesc::Mipped);
		for (const Texture* t : { &raw, &mipped })
		{
			ASSERT_FALSE(t->isEmpty());
			auto& targets = g->core().renderTargets;
			targets.bind(D3D11RenderTargets::Binding::FinalCopy);
			// The binding before this chooses the 2D target as source, so the test's texture has
			// to go into slot 0 after it.
			textures->setPS(0, t->id());
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Resolve);
			const auto pixels = ReadBack(device(), targets.backBuffer.texture);
			// Source and back buffer are both 64x48, so every byte must match. For the mipped
			// texture this also shows that the full-size level is the one sampled.
			EXPECT_EQ(pixels, image) << (t == &raw ? "raw" : "mipped");
		}
	}

	TEST_F(GraphicsGLTest, ProgramFilesWithAByteOrderMarkCompile)
	{
		test::TempFolder folder;
		std::ifstream engineCopy(std::string(TOVEL_TEST_BIN_DIR) + "/engine/shaders/gl/FullScreenTriangle1xMSAA.ps", std::ios::binary);
		const std::string program(std::istreambuf_iterator<char>(engineCopy), {});
		// A file that is not found reads as an empty string, and the test must stop there, not go
		// on with a program that holds no code.
		ASSERT_FALSE(program.empty());
		folder.write("copy.ps", "\xEF\xBB\xBF// Copies slot 0.\n\n" + program);
		const PixelShader shader(folder.path("copy.ps"), true);
		ASSERT_FALSE(shader.isEmpty());
		EXPECT_NE(TovelEngine::GetShader()->getPixelShaderBinary(shader.id())->shader, nullptr);
	}

	// The device links each vertex and pixel program pair into one program, and draws pairs that do not link
	// with the separate stages; new stages paired with the same vertex program draw as themselves.
	TEST_F(GraphicsGLTest, ProgramPairsDrawWhetherOrNotTheyLink)
	{
		// Needs no vertex buffer: IDs 0, 1 and 2 give (-1, -1), (3, -1) and (-1, 3), one triangle
		// that covers the whole viewport. The offset is added from a constant buffer and is zero
		// in this test.
		const std::string vertex = R"(#version 450 core
layout(std140, binding = 0) uniform Shared { vec4 offset; };
out gl_PerVertex { vec4 gl_Position; };
void main() { gl_Position = vec4(vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0, 0.0, 1.0) + offset; })";
		// The same block name with other members: the two stages cannot be linked together.
		const std::string clashing = R"(#version 450 core
layout(std140, binding = 16) uniform Shared { vec4 unused; vec4 colour; };
layout(location = 0) out vec4 oColor;
void main() { oColor = colour; })";
		const auto constant = [](const char* rgba) {
			return "#version 450 core\nlayout(location = 0) out vec4 oColor;\nvoid main() { oColor = vec4(" + std::string(rgba) + "); }";
		};
		gpu::Device& d = device();
		gpu::Context& c = g->context();
		const gpu::ShaderPtr vs = d.CreateVertexShader(vertex.data(), vertex.size());
		ASSERT_NE(vs, nullptr);
		// The first four floats fill the unused member and the last four are green. A draw that
		// read the vertex stage's buffer or the wrong member would come out black.
		const float zero[4] = {}, colours[8] = { 0, 0, 0, 0, 0, 1, 0, 1 };
		const gpu::BufferPtr vsBuffer = d.CreateBuffer({ 16, gpu::Usage::Default, gpu::Bind::ConstantBuffer, false }, zero);
		const gpu::BufferPtr psBuffer = d.CreateBuffer({ 32, gpu::Usage::Default, gpu::Bind::ConstantBuffer, false }, colours);

		RenderTarget out;
		ASSERT_TRUE(out.create(d, { 16, 16 }, gpu::Format::R8G8B8A8_UNORM, 1, 0));
		const auto draw = [&](const gpu::ShaderPtr& ps) {
			// This has to come first, because it draws with its own shaders and states; the
			// target, viewport, buffers and programs set after it are the ones used by the last
			// draw.
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Custom);  // fixed states
			c.OMSetRenderTargets(1, &out.rtv, nullptr);
			c.RSSetViewports(gpu::Viewport{ 0, 0, 16, 16, 0, 1 });
			c.VSSetConstantBuffers(0, 1, &vsBuffer);
			c.PSSetConstantBuffers(0, 1, &psBuffer);
			c.VSSetShader(vs);
			c.PSSetShader(ps);
			c.Draw(3, 0);
			const auto pixels = ReadBack(d, out.texture);
			return std::vector<int>{ pixels[0], pixels[1], pixels[2] };
		};

		const gpu::ShaderPtr clash = d.CreatePixelShader(clashing.data(), clashing.size());
		ASSERT_NE(clash, nullptr);
		EXPECT_EQ(draw(clash), (std::vector<int>{ 0, 255, 0 }));

		const std::string red = constant("1, 0, 0, 1"), blue = constant("0, 0, 1, 1");
		gpu::ShaderPtr ps = d.CreatePixelShader(red.data(), red.size());
		EXPECT_EQ(draw(ps), (std::vector<int>{ 255, 0, 0 }));
		for (int i = 0; i < 4; ++i)
		{
			// Assigning drops the handle to the previous shader, so a new one may turn up at the
			// same address. A linked pair found by such an address would draw the former colour,
			// which the change between red and blue brings to light.
			ps = d.CreatePixelShader(blue.data(), blue.size());
			EXPECT_EQ(draw(ps), (std::vector<int>{ 0, 0, 255 })) << i;
			ps = d.CreatePixelShader(red.data(), red.size());
			EXPECT_EQ(draw(ps), (std::vector<int>{ 255, 0, 0 })) << i;
		}
	}

	TEST_F(GraphicsGLTest, MultisampleResolveAveragesSamples)
	{
		if (!device().backend().supportsSamples(gpu::Format::R8G8B8A8_UNORM, 4))
			GTEST_SKIP() << "no 4x multisampling here";
		RenderTarget ms;
		ASSERT_TRUE(ms.create(device(), { 16, 16 }, gpu::Format::R8G8B8A8_UNORM, 4, 0));
		// All four samples of a pixel get the same colour, so their average must be that colour
		// again, give or take one step of rounding.
		ms.clearColor = ColorF(Color(200, 100, 50, 255));
		ms.clear(g->context());

		RenderTarget out;
		ASSERT_TRUE(out.create(device(), { 16, 16 }, gpu::Format::R8G8B8A8_UNORM, 1, 0));
		gpu::Context& c = g->context();
		c.OMSetRenderTargets(1, &out.rtv, nullptr);
		c.RSSetViewports(gpu::Viewport{ 0, 0, 16, 16, 0, 1 });
		c.PSSetShaderResources(0, 1, &ms.srv);
		auto* shaders = TovelEngine::GetShader();
		// Target, viewport and source were set before this call and must survive it, since they
		// are not set again. The two shaders are chosen after it, because it binds its own.
		TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Custom);  // fixed states
		shaders->setVertexShader(u"FullScreenTriangle");
		shaders->setPixelShader(u"FullScreenTriangle4xMSAA");
		c.Draw(3, 0);
		const auto pixels = ReadBack(device(), out.texture);
		EXPECT_NEAR(pixels[0], 200, 1);
		EXPECT_NEAR(pixels[1], 100, 1);
		EXPECT_NEAR(pixels[2], 50, 1);
	}

	TEST_F(GraphicsGLTest, StencilIncrementAndDecrementWrap)
	{
		struct Case { StencilState::Preset preset; uint8 start, expected; };
		// The first two cases step over the end of the byte, 255 to 0 and 0 to 255, where a
		// saturating operation would stay put. Replace ignores the 9 in the buffer and writes the
		// reference value 3.
		for (const Case k : { Case{ StencilState::Increment, 255, 0 }, Case{ StencilState::Decrement, 0, 255 }, Case{ StencilState::Replace, 9, 3 } })
		{
			auto& targets = g->core().renderTargets;
			targets.bind(D3D11RenderTargets::Binding::Render2D);
			targets.depthStencil2D.stencil = k.start;
			targets.depthStencil2D.clear(g->context());
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Custom);
			g->graphics->setDepthStencilState(DepthStencilState(DepthState::None, k.preset));
			g->graphics->setStencilValue(3);
			TovelEngine::GetShader()->setVertexShader(u"FullScreenTriangle");
			TovelEngine::GetShader()->setPixelShader(u"FullScreenTriangle1xMSAA");
			g->context().Draw(3, 0);
			const auto bytes = ReadBack(device(), targets.depthStencil2D.texture);
			// The first byte read back is the stencil value of the first pixel.
			EXPECT_EQ(bytes[0], k.expected) << int(k.preset);
			// The reference value stays set on the engine, so it is put back to 0 before the next
			// case and the end of the test.
			g->graphics->setStencilValue(0);
		}
	}

	// Draws that neither test nor write depth and stencil leave the buffer as it was, and the draws after them
	// that do use it still reach it.
	TEST_F(GraphicsGLTest, DrawsWithoutDepthOrStencilLeaveTheBufferToTheDrawsThatUseIt)
	{
		auto& targets = g->core().renderTargets;
		targets.bind(D3D11RenderTargets::Binding::Render2D);
		targets.depthStencil2D.stencil = 5;
		targets.depthStencil2D.clear(g->context());
		auto fullScreen = [&](const DepthStencilState& state) {
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Custom);
			g->graphics->setDepthStencilState(state);
			// The reference value is 3 even for draws that should not touch the stencil. Had such
			// a draw written it, the buffer would show 3 in place of 5.
			g->graphics->setStencilValue(3);
			TovelEngine::GetShader()->setVertexShader(u"FullScreenTriangle");
			TovelEngine::GetShader()->setPixelShader(u"FullScreenTriangle1xMSAA");
			g->context().Draw(3, 0);
			return ReadBack(device(), targets.depthStencil2D.texture).at(0);
		};
		EXPECT_EQ(fullScreen(DepthStencilState::Default2D), 5) << "untouched";
		EXPECT_EQ(fullScreen(DepthStencilState(DepthState::None, StencilState::Replace)), 3) << "the stencil draw after it";
		EXPECT_EQ(fullScreen(DepthStencilState::Default2D), 3);
		// The four draws hand one buffer on without a clear between them: 5 stays 5, is replaced
		// by 3, stays 3 and is raised to 4.
		EXPECT_EQ(fullScreen(DepthStencilState(DepthState::None, StencilState::Increment)), 4);
		g->graphics->setStencilValue(0);
	}

	// A depth-stencil buffer gets its storage from the first draw that tests or writes it, or a read; until then its
	// whole clears wait, and what it then holds is the last of them. A 2D frame without stencil never gives it any.
	TEST_F(GraphicsGLTest, DepthStencilStorageComesWithTheFirstUse)
	{
		auto& targets = g->core().renderTargets;
		// The reference belongs to the engine that the fixture made and must not be used once the
		// loop below replaces that engine.
		const gpu::Texture2D& buffer = *targets.depthStencil2D.texture;
		EXPECT_TRUE(buffer.storagePending) << "after init";
		g->graphics->clearTargets();
		Rect{ 4, 4, 20, 10 }.draw(Color(255, 0, 0));
		g->graphics->render();
		EXPECT_TRUE(buffer.storagePending) << "after a 2D frame";

		const auto stencilDraw = [&] {
			// The targets are looked up through g on each call, not captured, because the loop
			// swaps the engine under this lambda.
			g->core().renderTargets.bind(D3D11RenderTargets::Binding::Render2D);
			TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::Custom);
			g->graphics->setDepthStencilState(DepthStencilState(DepthState::None, StencilState::Increment));
			TovelEngine::GetShader()->setVertexShader(u"FullScreenTriangle");
			TovelEngine::GetShader()->setPixelShader(u"FullScreenTriangle1xMSAA");
			g->context().Draw(3, 0);
		};
		struct Case { const char* what; bool wholeClear; bool draw; bool pendingAfterClear; uint8 expected; };
		// Clearing depth and stencil together can wait, so the storage is still pending
		// afterwards. A clear of the stencil alone cannot, and the storage is there at once. The
		// draw adds one to the last clear value, 7 + 1 = 8.
		const Case cases[] = {
			{ "whole clear, read", true, false, true, 7 },
			{ "whole clear, stencil draw", true, true, true, 8 },
			{ "stencil-only clear, stencil draw", false, true, false, 8 },
		};
		for (const Case& c : cases)
		{
			// The old engine must be gone before its successor is built on the same window. The
			// assignment alone would construct the new one first, with both alive for a moment.
			g.reset();
			g = std::make_unique<test::GraphicsEngine>(test::GLFactory(window.window), Size{ 64, 48 }, window.window);
			ASSERT_TRUE(g->ok);
			auto& t = g->core().renderTargets;
			t.depthStencil2D.clearDepth = c.wholeClear;
			// Two clears with different values show which one holds: a result based on 3 would
			// mean that the later clear was lost.
			for (const uint8 stencil : { uint8(3), uint8(7) })
			{
				t.depthStencil2D.stencil = stencil;
				t.depthStencil2D.clear(g->context());
			}
			EXPECT_EQ(t.depthStencil2D.texture->storagePending, c.pendingAfterClear) << c.what;
			if (c.draw)
			{
				stencilDraw();
				EXPECT_FALSE(t.depthStencil2D.texture->storagePending) << c.what;
			}
			// For the case without a draw this read is the first use, so the pending flag may be
			// checked as false only after it.
			EXPECT_EQ(ReadBack(device(), t.depthStencil2D.texture).at(0), c.expected) << c.what;
			EXPECT_FALSE(t.depthStencil2D.texture->storagePending) << c.what;
			g->graphics->setDepthStencilState(DepthStencilState::Default2D);
		}
	}

	TEST_F(GraphicsGLTest, DynamicTextureWritesReachTheTextureAndItsStagingCopy)
	{
		auto* textures = static_cast<CTextureD3D11*>(TovelEngine::GetTexture());
		const auto bytesOf = [](const Image& image) { return std::vector<uint8>(image.dataAsUint8(), image.dataAsUint8() + image.size_bytes()); };
		const auto picture = [](uint8 seed) {
			Image image(8, 8);
			// Values past 255 wrap in the cast, which does no harm: with one seed the red still
			// differs in all 64 pixels, and the two seeds give different pictures.
			for (uint32 i = 0; i < 64; ++i)
				image.data()[i] = Color(uint8(seed + i), uint8(seed * 3 + i), uint8(200 - i), 255);
			return image;
		};
		DynamicTexture texture(8, 8, TextureFormat::R8G8B8A8_Unorm);
		Image expected = picture(1);
		ASSERT_TRUE(texture.fill(expected));
		// A region written after a whole fill lands on the filled picture in both copies.
		const Image block(8, 8, Color(250, 240, 230, 220));
		// The rectangle starts at column 2, row 3 and is 3 wide and 2 high, so the loops below
		// change columns 2 to 4 of rows 3 and 4 in the expected picture.
		ASSERT_TRUE(textures->fillRegion(texture.id(), block.data(), uint32(block.size_bytes()), 4, 32, Rect{ 2, 3, 3, 2 }, true));
		for (uint32 y = 3; y < 5; ++y)
			for (uint32 x = 2; x < 5; ++x)
				expected[y][x] = block[y][x];
		// The record is asked for after both writes, because asking for it is what brings the
		// staging copy up to date.
		const auto record = textures->record(texture.id());
		EXPECT_EQ(ReadBack(device(), record->texture), bytesOf(expected));
		EXPECT_EQ(record->staging->staging, bytesOf(expected));

		// Texels copied out of a filled texture are the latest picture's, on the GPU and on the CPU.
		const Image latest = picture(90);
		ASSERT_TRUE(texture.fill(latest));
		DynamicTexture copy(8, 8, TextureFormat::R8G8B8A8_Unorm);
		// The source's record is not asked for after its latest fill, so its staging copy may
		// still hold the older picture. The copy must take the new texels regardless, or the CPU
		// side of the destination would differ from the GPU side.
		ASSERT_TRUE(textures->copyTexels(copy, Point{ 0, 0 }, texture, Rect{ 0, 0, 8, 8 }));
		const auto copied = textures->record(copy.id());
		EXPECT_EQ(ReadBack(device(), copied->texture), bytesOf(latest));
		EXPECT_EQ(copied->staging->staging, bytesOf(latest));
	}
}
