/*
 * Exercises the device, swap chain, shader, texture and handle code on a recording backend, which
 * keeps draw records and counters for the assertions instead of real pixels. Device and swap chain
 * tests build their objects directly, while the component tests start a whole engine, check its ok
 * flag and then reach its parts through core(), context() and the TovelEngine getters. Records and
 * counters pile up over an engine's life, so tests clear the records or subtract a count taken
 * beforehand. The handle test at the end depends on object lifetimes: some handles are declared
 * outside the engine's block so that they outlive it.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <fstream>
#include "GraphicsTestSupport.hpp"
#include "support/EngineLog.hpp"
#include "support/FaultyFiles.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Core/CConfig.hpp>
#include <Engine/Graphics/CFullScreenTriangle.hpp>
#include <Engine/Graphics/CInputLayoutD3D11.hpp>
#include <Engine/Graphics/CShaderD3D11.hpp>
#include <Engine/Graphics/CTextureD3D11.hpp>
#include <Engine/Graphics/ITovelPostEffect.hpp>
#include <Engine/Graphics/Shader.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	using test::GraphicsEngine;
	using test::RecordingFactory;

	TEST(DeviceTest, AdaptersRunFromMostVideoMemoryWithTiesReversed)
	{
		// A and B tie at 100 and must come out as B, A, the reverse of their input order. A stable
		// descending sort would return A first and fail here.
		const auto sorted = SortAdapters({ { u"A", 100 }, { u"B", 100 }, { u"C", 300 }, { u"D", 50 } });
		ASSERT_EQ(sorted.size(), 4u);
		EXPECT_EQ(sorted[0].description, u"C");
		EXPECT_EQ(sorted[1].description, u"B");
		EXPECT_EQ(sorted[2].description, u"A");
		EXPECT_EQ(sorted[3].description, u"D");
	}

	TEST(DeviceTest, MultisampleChoice)
	{
		struct Case
		{
			bool software;
			std::vector<uint32> offered;
			uint32 expected;
		};
		// The first row offers 8 and still expects 4, so the choice stops at 4. When 4 is absent
		// it drops to 2, and when neither is offered it ends at a single sample.
		const Case cases[] = {
			{ false, { 1, 2, 4, 8 }, 4 },
			{ false, { 1, 2 }, 2 },
			{ false, { 1, 3 }, 1 },  // 3 is never used
			{ true, { 1, 2, 4 }, 1 },  // the software device stays single-sampled
		};
		for (const Case& c : cases)
		{
			// The lambda answers the question of which sample counts are supported: a count passes
			// when the row lists it, whatever the first argument is. It holds c by reference,
			// which is sound because backend and device both end with the loop pass.
			auto backend = gpu::CreateRecordingBackend(c.software, [&](uint32, uint32 n) {
				return std::find(c.offered.begin(), c.offered.end(), n) != c.offered.end();
			});
			gpu::Device device(backend);
			D3D11Multisample ms;
			ms.choose(device, !c.software);
			EXPECT_EQ(ms.count(), c.expected);
			EXPECT_EQ(ms.quality(), 0u);
		}
	}

	TEST(DeviceTest, HardwareAndSoftwareDevices)
	{
		D3D11Device hardware;
		ASSERT_TRUE(hardware.create(RecordingFactory(false)));
		EXPECT_TRUE(hardware.hardware());

		D3D11Device fallback;
		int attempts = 0;
		// Returning null means that this kind of device cannot be had. The device must go on
		// asking instead of giving up, and hardware() must report the kind it finally got, not the
		// kind it asked for first.
		ASSERT_TRUE(fallback.create([&](bool software) -> std::shared_ptr<gpu::Backend> {
			++attempts;
			return software ? gpu::CreateRecordingBackend(true) : nullptr;
		}));
		EXPECT_FALSE(fallback.hardware());
		EXPECT_EQ(attempts, 3) << "two hardware attempts, then the software device";

		D3D11Device none;
		// When the software request comes back null as well, there is nothing left to try and
		// create reports failure through its result.
		EXPECT_FALSE(none.create([](bool) { return nullptr; }));
	}

	TEST(DeviceTest, CreationLogsTheAdaptersTheChoiceAndTheFallback)
	{
		enum class Devices { Hardware, SoftwareOnly, None };
		struct Case
		{
			const char* what;
			std::string config;
			Devices devices;
			bool created;
			std::vector<std::string> lines;
		};
		const std::string count = "info: 1 個のグラフィックスアダプターを検出しました。";
		// The adapter reports zero for its three memory sizes. Taking the text from FormatDataSize
		// keeps the expected line right whatever way that function spells a zero.
		const std::string zero = Unicode::ToUTF8(FormatDataSize(0));
		const std::string list = "info: [0] Recording device (VRAM " + zero + " System " + zero + " Shared " + zero + ")";
		const std::string user = "info: ユーザによって指定されたグラフィックスアダプター: [0]";
		const std::string create = "info: グラフィックスアダプター [0] のグラフィックスデバイスを作成します。";
		const std::string failed = "fail: グラフィックスアダプター [0] のグラフィックスデバイス作成に失敗しました。";
		const std::string fallback = "info: デフォルトのグラフィックスアダプターのグラフィックスデバイスを作成します。";
		const std::string hardware = "info: Direct3D 11 driver type: Hardware (feature level: 11_0)";
		const std::string warp = "info: Direct3D 11 driver type: WARP (feature level: 11_0)";
		// With one adapter the valid index is 0, so index 1 logs the same lines as no choice at
		// all. The driver type is matched by case: "warp" changes nothing, while "WARP" adds its
		// own first line, makes the attempt on the chosen adapter fail and ends on the WARP
		// device. When no device can be made, the adapter count and list are missing too.
		const Case cases[] = {
			{ "default adapter", "", Devices::Hardware, true, { count, list, fallback, hardware } },
			{ "chosen adapter", "uAdapterIndex = 0\n", Devices::Hardware, true, { count, list, user, create, hardware } },
			{ "index past the list", "uAdapterIndex = 1\n", Devices::Hardware, true, { count, list, fallback, hardware } },
			{ "lower-case warp", "eDriverType = warp\n", Devices::Hardware, true, { count, list, fallback, hardware } },
			{ "WARP asked for", "eDriverType = WARP\nuAdapterIndex = 0\n", Devices::Hardware, true,
				{ "info: D3D_DRIVER_TYPE_WARP デバイスの作成を試みます。", count, list, user, create, failed, fallback, warp } },
			{ "chosen adapter without hardware", "uAdapterIndex = 0\n", Devices::SoftwareOnly, true,
				{ count, list, user, create, failed, fallback, warp } },
			{ "no device", "", Devices::None, false, { fallback, "fail: D3D11 デバイスの作成に失敗しました。" } },
		};
		for (const Case& c : cases)
		{
			TovelEngine engine;
			test::EngineLog log;
			test::TempFolder folder;
			folder.write("config.ini", "[D3D11]\n" + c.config);
			auto* config = static_cast<CConfig*>(TovelEngine::GetConfig());
			// The path has to be set before init, so that init reads this case's settings. The
			// engine is constructed first because GetConfig hands out one of its components.
			config->setPath(folder.path("config.ini"));
			ASSERT_TRUE(config->init());

			D3D11Device device;
			const bool created = device.create([&](bool software) -> std::shared_ptr<gpu::Backend> {
				if (c.devices == Devices::None)
					return nullptr;
				// For SoftwareOnly a software backend is returned even when hardware was asked
				// for. The device therefore has to look at what it received: the expected lines
				// count this as a failure of the chosen adapter and then accept it in the fallback
				// step.
				return gpu::CreateRecordingBackend(software || c.devices == Devices::SoftwareOnly);
			});
			EXPECT_EQ(created, c.created) << c.what;
			std::vector<std::string> lines = log.linesFrom("libepoxy.so.0 をロードしました。");
			// Erasing the first element of an empty vector is undefined, so an empty log must stop
			// the test before the next statement. The element dropped there is the starting line
			// of the search, which no case lists.
			ASSERT_FALSE(lines.empty()) << c.what;
			lines.erase(lines.begin());
			EXPECT_EQ(lines, c.lines) << c.what;
		}
	}

	// Inputs named cb<slot>_<offset>_<stride> come from a constant buffer, not from the layout's elements.
	TEST(DeviceTest, InstanceInputsNeedNoLayoutElementAndMustFitTheirEntry)
	{
		gpu::Device device(gpu::CreateRecordingBackend());
		const auto program = [](const std::string& instanceInput) {
			return "#version 450 core\nlayout(location = 0) in vec3 POSITION;\nlayout(location = 8) in vec4 " + instanceInput +
				";\nvoid main() { gl_Position = vec4(POSITION, 1.0) + " + instanceInput + "; }";
		};
		// The name reads as slot 3, byte offset 48 and stride 64. A vec4 takes 16 bytes, and 48 +
		// 16 = 64 ends exactly at the stride, so this is the last offset that still fits.
		const std::string good = program("cb3_48_64");
		const gpu::ShaderPtr vs = device.CreateVertexShader(good.data(), good.size());
		ASSERT_NE(vs, nullptr);
		ASSERT_EQ(vs->instanceInputs.size(), 1u);
		EXPECT_EQ(vs->instanceInputs[0].location, 8);
		EXPECT_EQ(vs->instanceInputs[0].slot, 3u);
		EXPECT_EQ(vs->instanceInputs[0].offset, 48u);
		EXPECT_EQ(vs->instanceInputs[0].stride, 64u);
		// The layout describes POSITION and leaves out the instance input at location 8; creation
		// must succeed all the same.
		const gpu::InputElement position{ "POSITION", 0, gpu::Format::R32G32B32_FLOAT, 0, 0, 0, 0 };
		EXPECT_NE(device.CreateInputLayout(&position, 1, vs), nullptr);

		// Each name breaks one rule. Slot 8 is out of range; 52 + 16 = 68 runs past the stride of
		// 64; offset 2 would fit, as 2 + 16 = 18, but is not a multiple of 4; and a stride of 4096
		// is too large although the vec4 fits in it.
		for (const char* bad : { "cb8_0_16", "cb3_52_64", "cb3_2_64", "cb3_0_4096" })
		{
			const std::string code = program(bad);
			EXPECT_EQ(device.CreateVertexShader(code.data(), code.size()), nullptr) << bad;
			// The error text must contain the name of the offending input, so that a shader author
			// can find it.
			EXPECT_NE(device.lastShaderErrors().find(bad), std::string::npos) << bad;
		}
	}

	TEST(SwapChainTest, ModeChoiceAndFullscreenResolutions)
	{
		D3D11SwapChain chain;
		// A mode holds width, height, the refresh rate as numerator and denominator, and the
		// scaling. The first entry is 5994/100 = 59.94 Hz and comes before the 60 Hz one, so
		// taking the first match in size would give the wrong answer.
		chain.setModes({ { 1920, 1080, 5994, 100, 2 }, { 1920, 1080, 60, 1, 0 }, { 1280, 720, 60, 1, 0 }, { 1280, 720, 60, 1, 1 },
			{ 800, 600, 75, 1, 0 } });
		const auto mode = chain.findMode({ 1920, 1080 });
		ASSERT_TRUE(mode.has_value());
		EXPECT_EQ(mode->refreshNumerator, 60u) << "60 Hz unspecified (0.0001) beats 59.94 Hz stretched (0.06)";
		EXPECT_FALSE(chain.findMode({ 1024, 768 }).has_value());

		const std::vector<Size> sizes = chain.getFullscreenResolutions();
		// Five modes shrink to two sizes. 1280x720 is listed twice with different scaling and is
		// reported once, and 800x600, which is listed at 75 Hz alone, is left out.
		ASSERT_EQ(sizes.size(), 2u);
		EXPECT_EQ(sizes[0], (Size{ 1920, 1080 }));
		EXPECT_EQ(sizes[1], (Size{ 1280, 720 }));
	}

	// Starts a new engine for each test, since gtest constructs the fixture anew every time.
	// Counters, targets and textures changed by one test are therefore not seen by the next.
	class GraphicsComponentTest : public ::testing::Test
	{
	protected:
		GraphicsEngine g{ RecordingFactory() };
	};

	TEST_F(GraphicsComponentTest, InitBuildsTargetsAndLoadsEveryShader)
	{
		ASSERT_TRUE(g.ok);
		auto* shaders = static_cast<CShaderD3D11*>(TovelEngine::GetShader());
		// These totals are written out by hand, so adding a shader to the lists or taking one away
		// means changing the number here as well.
		EXPECT_EQ(shaders->vertexShaderCount(), 22u);
		EXPECT_EQ(shaders->pixelShaderCount(), 33u);
		EXPECT_FALSE(shaders->getPixelShader(u"Sprite").isEmpty());
		EXPECT_TRUE(shaders->getPixelShader(u"NoSuchShader").isEmpty());
		EXPECT_EQ(g.graphics->getResolution(), (Size{ 64, 48 }));
		EXPECT_EQ(g.core().multisample.count(), 1u);
		EXPECT_EQ(g.core().renderTargets.target2D.format, 28u);
		EXPECT_EQ(g.core().renderTargets.depthStencil2D.format, 45u);
	}

	TEST(GraphicsComponent, AShaderListWhoseReadFailsPartWayFailsTheStart)
	{
		for (const char* list : { "VS.txt", "PS.txt" })
		{
			const std::string path = "engine/shaders/gl/" + std::string(list);
			std::ifstream file(path, std::ios::binary | std::ios::ate);
			// The stream was opened at its end, so tellg gives the file size, or -1 if the file
			// could not be opened, which stops the test here. More than 20 bytes makes half the
			// size a real part of the list.
			ASSERT_GT(int64(file.tellg()), 20) << list;
			test::faulty::Scope fault;
			// The fault must be in place before the engine is constructed, because the lists are
			// read during its start. The scope is declared inside the loop and ahead of the
			// engine, so it covers one list at a time and outlives the engine that meets the
			// fault.
			test::faulty::FailReadsAfter(path, int64(file.tellg()) / 2);
			test::LogCapture log;
			GraphicsEngine g{ RecordingFactory() };
			EXPECT_FALSE(g.ok) << "a list cut short would leave shaders out: " << list;
			EXPECT_EQ(log.countText(LogLevel::Fail, "ファイル \"" + path + "\" を読み込めませんでした (Input/output error)"), 1u) << list;
		}
	}

	// A frame of 2D alone never makes the 3D, deferred and post targets; the first pass that needs one makes it with
	// its format at the size of that moment (after resizes and light-scale changes), and a release drops it again.
	TEST_F(GraphicsComponentTest, TargetsBeyondThe2DOnesAreMadeAtTheirFirstBinding)
	{
		ASSERT_TRUE(g.ok);
		D3D11RenderTargets& targets = g.core().renderTargets;
		struct Made { const char* name; const RenderTarget* target; uint32 format; bool lightSized; };
		const Made lazy[] = {
			{ "3D", &targets.target3D, 29, false },
			{ "G-buffer colour", &targets.gColor, 29, false },
			{ "G-buffer depth", &targets.gDepth, 41, false },
			{ "G-buffer normal", &targets.gNormal, 24, false },
			{ "light", &targets.light, 10, true },
		};
		// Checks the five colour targets and also the 3D depth-stencil and post targets, which
		// stand outside the table because they are expected at other moments or with other checks.
		const auto noneMade = [&](const char* when) {
			for (const Made& m : lazy)
				EXPECT_EQ(m.target->texture, nullptr) << m.name << ", " << when;
			EXPECT_EQ(targets.depthStencil3D.texture, nullptr) << when;
			EXPECT_EQ(targets.post.texture, nullptr) << when;
		};
		noneMade("after init");
		g.graphics->clearTargets();
		g.graphics->render();
		noneMade("after a 2D frame");

		// Both settings change while none of these targets exists. The sizes checked after the
		// next frame can therefore come only from the values in force when that frame binds them.
		EXPECT_TRUE(g.graphics->setResolution({ 40, 20 }));
		EXPECT_TRUE(g.graphics->setLightBufferScale(25));
		noneMade("after a resize and a light scale");
		g.graphics->setRenderCallback([](int32) {}, 0, 0);
		g.graphics->clearTargets();
		g.graphics->render();
		for (const Made& m : lazy)
		{
			ASSERT_NE(m.target->texture, nullptr) << m.name;
			EXPECT_EQ(m.target->format, m.format) << m.name;
			// The light scale is a percentage of the area, not of the side: 25 gives sqrt(0.25) =
			// 0.5 per side, so 40x20 becomes 20x10.
			const Size size = m.lightSized ? Size{ 20, 10 } : Size{ 40, 20 };
			EXPECT_EQ((Size{ m.target->width, m.target->height }), size) << m.name;
			EXPECT_EQ(m.target->texture->desc.sampleCount, 1u) << m.name;
		}
		ASSERT_NE(targets.depthStencil3D.texture, nullptr);
		EXPECT_EQ(targets.depthStencil3D.format, 20u);
		EXPECT_EQ(targets.depthStencil3D.width, 40);
		EXPECT_EQ(targets.post.texture, nullptr) << "no post effect yet";

		// A light-scale change re-makes a light target that exists, at once.
		EXPECT_TRUE(g.graphics->setLightBufferScale(100));
		EXPECT_EQ(targets.light.width, 40);

		ITovelPostEffect& post = *TovelEngine::GetPostEffect();
		// The Sprite shader serves as any valid pixel shader would. What matters is that render
		// runs between begin and end, because the post target is made for an active effect.
		post.begin(TovelEngine::GetShader()->getPixelShader(u"Sprite"));
		g.graphics->render();
		post.end();
		ASSERT_NE(targets.post.texture, nullptr);
		EXPECT_EQ(targets.post.format, 28u);
		EXPECT_EQ(targets.post.width, 40);

		g.graphics->setRenderCallback(nullptr, 0, 0);
		// The size has to differ from the present 40x20, since setting the current size again
		// rebuilds nothing and the old targets would stay. The callback was removed just before,
		// so no later pass asks for them.
		EXPECT_TRUE(g.graphics->setResolution({ 64, 48 }));
		noneMade("after the next resize");
	}

	TEST_F(GraphicsComponentTest, FrameWithoutSceneRunsOnlyTheFinalCopy)
	{
		ASSERT_TRUE(g.ok);
		auto& records = g.context().drawRecords();
		// The reference points at the context's own list, which already may hold earlier draws. It
		// has to be emptied before each frame whose draws are counted.
		records.clear();
		g.graphics->render();
		ASSERT_EQ(records.size(), 1u);
		EXPECT_EQ(records[0].target, g.core().renderTargets.backBuffer.texture.get());
		// The one draw reads the 2D target and writes the back buffer, which is how the 2D picture
		// gets to the screen.
		EXPECT_EQ(records[0].psResource0, g.core().renderTargets.target2D.texture.get());

		// Any callback turns on the deferred, forward and anti-aliasing passes.
		std::vector<int32> calls;
		// The 42 must come back as the callback's argument, and a single entry in calls shows that
		// it ran once in the frame.
		g.graphics->setRenderCallback([&](int32 a) { calls.push_back(a); }, 1, 42);
		records.clear();
		g.graphics->render();
		EXPECT_EQ(records.size(), 4u) << "light accumulation, finalize, anti-aliasing, final copy";
		EXPECT_EQ(calls, std::vector<int32>{ 42 });

		// Repeated clears of unwritten targets reach the device's count all the same.
		const uint32 clears = g.context().counters().clears;
		g.graphics->clearTargets();
		g.graphics->clearTargets();
		// Each of the two calls adds 8 clears. The second must add its 8 in full although nothing
		// was drawn between them.
		EXPECT_EQ(g.context().counters().clears - clears, 16u);
	}

	TEST_F(GraphicsComponentTest, ClearColoursAndLightBufferScale)
	{
		ASSERT_TRUE(g.ok);
		g.graphics->setClearColor(ColorF(1, 0, 0, 1));
		// The 3D target does not keep the given alpha of 1. It gets the square root of the
		// colour's brightness, 0.299 x 1 + 0.587 x 0 + 0.114 x 0 = 0.299, while the 2D target
		// takes the colour as given.
		EXPECT_DOUBLE_EQ(g.core().renderTargets.target3D.clearColor.a, std::sqrt(0.299));
		EXPECT_EQ(g.core().renderTargets.target2D.clearColor, ColorF(1, 0, 0, 1));

		struct Case { uint32 asked, stored; };
		// Values outside 1 to 100 are pulled to the nearer end and the call still succeeds. The
		// row with 25 has to stay last, because the size check after the loop relies on that
		// scale: half of 64x48 is 32x24.
		for (const Case c : { Case{ 0, 1 }, Case{ 250, 100 }, Case{ 25, 25 } })
		{
			EXPECT_TRUE(g.graphics->setLightBufferScale(c.asked));
			EXPECT_EQ(g.graphics->getLightBufferScale(), c.stored);
		}
		EXPECT_EQ(g.core().renderTargets.lightBufferSize(), (Size{ 32, 24 }));
		g.graphics->setLightBufferScale(1);
		// One percent of the area is 0.1 per side. 64 gives 6.4 and 48 gives 4.8, and both
		// fractions are dropped, not rounded.
		EXPECT_EQ(g.core().renderTargets.lightBufferSize(), (Size{ 6, 4 })) << "never below 4";
	}

	TEST_F(GraphicsComponentTest, SameResolutionRecreatesNothing)
	{
		ASSERT_TRUE(g.ok);
		const gpu::Texture2D* before = g.core().renderTargets.target2D.texture.get();
		// The engine started at 64x48, so this call succeeds without doing any work, and the
		// texture address must be the same afterwards.
		EXPECT_TRUE(g.graphics->setResolution({ 64, 48 }));
		EXPECT_EQ(g.core().renderTargets.target2D.texture.get(), before);
		EXPECT_TRUE(g.graphics->setResolution({ 32, 16 }));
		EXPECT_EQ(g.core().renderTargets.target2D.width, 32);
		// The swap chain has to follow the targets to the new size, otherwise the final copy would
		// write to a back buffer of other dimensions.
		EXPECT_EQ(g.core().swapChain.chain()->width(), 32u);
	}

	TEST_F(GraphicsComponentTest, FullScreenPassesSelectShadersAndStates)
	{
		ASSERT_TRUE(g.ok);
		EXPECT_EQ(CFullScreenTriangle::ResolveShaderName(4, false), u"FullScreenTriangle4xMSAA");
		EXPECT_EQ(CFullScreenTriangle::ResolveShaderName(4, true), u"FullScreenTriangle4xMSAA_Linear");

		auto& records = g.context().drawRecords();
		records.clear();
		TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::DeferredFinalizeScaled);
		ASSERT_EQ(records.size(), 1u);
		auto* shaders = TovelEngine::GetShader();
		// The record keeps a bare shader pointer, so the expected one is looked up by name, then
		// by ID, down to the shader object itself.
		EXPECT_EQ(records[0].pixelShader, shaders->getPixelShaderBinary(shaders->getPixelShader(u"DeferredFinalize").id())->shader.get());
		EXPECT_EQ(g.core().samplerStates.boundPS(0), SamplerState(SamplerState::ClampPoint));
		EXPECT_EQ(g.core().samplerStates.boundPS(1), SamplerState(SamplerState::ClampLinear));
		EXPECT_EQ(g.core().blendStates.bound(), BlendState(BlendState::Opaque));

		const uint32 before = g.context().counters().psSets;
		// The scaled and the plain finalize pass use the same pixel shader, so this second draw
		// has no shader to change and the count stands still.
		TovelEngine::GetFullScreenTriangle()->draw(FullScreenPass::DeferredFinalize);
		EXPECT_EQ(g.context().counters().psSets, before) << "the bound shader is not bound again";
	}

	TEST_F(GraphicsComponentTest, InputLayoutsBindOnChange)
	{
		ASSERT_TRUE(g.ok);
		auto* layouts = TovelEngine::GetInputLayout();
		const uint32 start = g.context().counters().inputLayoutSets;
		layouts->bind(InputLayout());
		layouts->bind(InputLayout());
		EXPECT_EQ(g.context().counters().inputLayoutSets, start + 1);
		layouts->unbind();
		layouts->bind(InputLayout());
		// The unbind counts as one change and the bind after it as another, taking the total from
		// 1 to 3. Had unbind left the remembered layout in place, the same layout would be skipped
		// here and nothing would be bound.
		EXPECT_EQ(g.context().counters().inputLayoutSets, start + 3);
		EXPECT_NE(g.context().state().inputLayout, nullptr) << "the Null layout is the sprite layout";

		const VertexShader sprite = TovelEngine::GetShader()->getVertexShader(u"Sprite");
		const std::string failed = "fail: InputLayout の作成に失敗しました。";
		struct Case
		{
			const char* what;
			std::vector<InputElementDesc> elements;
			VertexShader shader;
			std::vector<std::string> lines;
		};
		const Case cases[] = {
			{ "no elements", {}, sprite, { "fail: 空の InputElementDesc から InputLayout を作成することはできません。" } },
			{ "no shader", { { "POSITION", 0, 16, 0, 0, 0, 0 } }, VertexShader(), { "fail: 空の VertexShader から InputLayout を作成することはできません。" } },
			// Sprite also reads TEXCOORD and COLOR: the device refuses, and both steps say so.
			{ "inputs missing", { { "POSITION", 0, 16, 0, 0, 0, 0 } }, sprite, { failed, failed } },
		};
		for (const Case& c : cases)
		{
			test::EngineLog log;
			EXPECT_TRUE(InputLayout(c.elements, c.shader).isEmpty()) << c.what;
			std::vector<std::string> lines = log.lines();
			// Keeps as many lines from the end of the log as the case expects; with five logged
			// and two expected, the first three go. The min stops the subtraction from reaching
			// before the start when fewer lines were logged.
			lines.erase(lines.begin(), lines.end() - std::min(lines.size(), c.lines.size()));
			EXPECT_EQ(lines, c.lines) << c.what;
		}
		// With TEXCOORD at byte 8 and COLOR at byte 16 added, the three inputs that Sprite reads
		// are covered and the layout is made.
		InputLayout full({ { "POSITION", 0, 16, 0, 0, 0, 0 }, { "TEXCOORD", 0, 16, 0, 8, 0, 0 }, { "COLOR", 0, 28, 0, 16, 0, 0 } }, sprite);
		EXPECT_FALSE(full.isEmpty());

		// Without the sprite layout the manager does not start.
		test::EngineLog log;
		// The hook refuses layouts and lets other kinds of object through. The name is turned into
		// a std::string because comparing two char pointers would compare addresses, not text.
		g.core().device.device()->failCreation = [](const char* what) { return std::string(what) == "layout"; };
		EXPECT_FALSE(layouts->init());
		const std::vector<std::string> lines = log.lines();
		// The range built from end() - 2 needs at least two lines, so a shorter log must stop the
		// test first.
		ASSERT_GE(lines.size(), 2u);
		EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()), (std::vector<std::string>{ failed, "fail: Null InputLayout の作成に失敗しました。" }));
		// Taking the hook away again keeps the refusal from reaching anything that runs later on
		// this device.
		g.core().device.device()->failCreation = nullptr;
	}

	TEST(ShaderFileTest, AProgramIsGLSLWhateverPrecedesItsVersionLine)
	{
		struct Case { const char* text; bool program; };
		// A byte order mark, white space and closed comments may stand before the version line.
		// Other text before it, even another directive, makes the file no program. The word must
		// be exactly "version" and something has to follow it, so "#versions 450" and a bare
		// "#version" are both turned down.
		const Case cases[] = {
			{ "#version 450 core\nvoid main() {}\n", true },
			{ "\xEF\xBB\xBF#version 450 core\n", true },
			{ "\r\n\n  \t#version 450\n", true },
			{ "// Copies the target.\n/* two\nlines */ #version 450\n", true },
			{ "#  version 450\n", true },
			{ "float4 PS(float4 p : SV_Position) : SV_Target { return p; }\n", false },
			{ "// #version 450\nfloat4 PS() : SV_Target { return 0; }\n", false },
			{ "/* unterminated #version 450\n", false },
			{ "#define X 1\n#version 450\n", false },
			{ "#versions 450\n", false },
			{ "#version", false },
		};
		for (const Case& c : cases)
			EXPECT_EQ(CShaderD3D11::IsProgramText(c.text), c.program) << c.text;
	}

	TEST_F(GraphicsComponentTest, PixelShaderFilesAreProgramsOrGoToTheCompiler)
	{
		ASSERT_TRUE(g.ok);
		test::TempFolder folder;
		folder.write("program.ps", std::string("\xEF\xBB\xBF// A picture's colour.\n#version 450 core\nvoid main() {}\n"));
		folder.write("source.ps", std::string("float4 PS() : SV_Target { return 0; }\n"));
		const PixelShader program(folder.path("program.ps"), false);
		const PixelShader source(folder.path("source.ps"), false);
		ASSERT_FALSE(program.isEmpty());
		ASSERT_FALSE(source.isEmpty());
		const auto code = [](const PixelShader& ps) {
			const MemoryReader& bytes = TovelEngine::GetShader()->getPixelShaderBinary(ps.id())->bytecode;
			// The bytes carry their own length and need not end in a zero, so the string is built
			// from pointer and size.
			return std::string(reinterpret_cast<const char*>(bytes.data()), std::size_t(bytes.size()));
		};
		// A program is kept byte for byte, with its byte order mark and leading comment. The other
		// file must come back translated: its text starts with a version line that the source
		// never had.
		EXPECT_EQ(code(program), folder.read("program.ps"));
		EXPECT_TRUE(code(source).starts_with("#version 450\n")) << code(source);
	}

	TEST_F(GraphicsComponentTest, ConstantBufferSizes)
	{
		ASSERT_TRUE(g.ok);
		ConstantBufferBase cb;
		EXPECT_TRUE(cb.setSize(65536));
		// 65536 bytes is the Direct3D 11 limit of 4096 constants of 16 bytes. One byte more is
		// refused, and the size set before must survive the refusal.
		EXPECT_FALSE(cb.setSize(65537));
		EXPECT_EQ(cb.size(), 65536u);
		ASSERT_TRUE(cb.setSize(48));
		std::vector<uint8> data(48, 7);
		// An update one byte short of the buffer's 48 is refused instead of writing part of it.
		EXPECT_FALSE(cb.update(data.data(), 47));
		EXPECT_TRUE(cb.update(data.data(), 48));
		EXPECT_EQ(cb.getBuffer()->shadow[0], 7);
	}

	TEST_F(GraphicsComponentTest, TextureCreationAndHandles)
	{
		ASSERT_TRUE(g.ok);
		auto* textures = static_cast<CTextureD3D11*>(TovelEngine::GetTexture());
		EXPECT_EQ(Texture().size(), (Size{ 16, 16 })) << "the Null texture";

		std::vector<uint8> pixels(8 * 4 * 4, 1);
		struct Case { uint32 dataSize, rowPitch; bool ok; };
		// A full upload is 4 rows of 8 pixels at 4 bytes, so 32 bytes a row and 128 in all. The
		// second row of the table passes 96 bytes and must fail.
		const Case cases[] = {
			{ 8 * 4 * 4, 32, true },
			{ 8 * 4 * 3, 32, false },  // one row short
			{ 8 * 4 * 4, 16, false },  // rows shorter than the texture
			{ 8 * 4 * 4, 30, false },  // not whole pixels
		};
		for (const Case& c : cases)
			EXPECT_EQ(textures->create(8, 4, pixels.data(), c.dataSize, c.rowPitch, TextureFormat::R8G8B8A8_Unorm) != 0, c.ok) << c.rowPitch;
		// A null pointer together with a data size of 16 is a contradiction and gives ID 0, the
		// failure value. Null with size 0, as used for the textures below, makes one without
		// initial contents.
		EXPECT_EQ(textures->create(8, 4, nullptr, 16, 0, TextureFormat::R8G8B8A8_Unorm), 0u);

		// The count is taken first because the manager already holds textures of its own. Later
		// checks compare with this number, not with zero.
		const std::size_t live = textures->count();
		{
			Texture a(8, 4, nullptr, 0, 0, TextureFormat::R8G8B8A8_Unorm);
			Texture b = a;
			EXPECT_EQ(textures->count(), live + 1);
			a.release();
			EXPECT_EQ(textures->count(), live + 1) << "the copy still holds it";
			EXPECT_EQ(b.size(), (Size{ 8, 4 }));
		}
		EXPECT_EQ(textures->count(), live);

		struct Mip { int32 w, h; uint32 levels; };
		// The shorter side sets the count: 64 halves six times down to 1, which makes 7 levels for
		// 256x64, and 3 halves once, which makes 2 levels for 3x1000.
		for (const Mip m : { Mip{ 1, 1, 1 }, Mip{ 256, 64, 7 }, Mip{ 3, 1000, 2 }, Mip{ 512, 512, 10 } })
			EXPECT_EQ(MipCount(m.w, m.h), m.levels) << m.w << "x" << m.h;
	}

	TEST_F(GraphicsComponentTest, DynamicTextureWrites)
	{
		ASSERT_TRUE(g.ok);
		auto* textures = static_cast<CTextureD3D11*>(TovelEngine::GetTexture());
		DynamicTexture atlas(16, 8, TextureFormat::A8_Unorm);
		ASSERT_FALSE(atlas.isEmpty());
		auto record = textures->record(atlas.id());

		const uint8 glyph[2] = { 0x80, 0x01 };  // row 0: leftmost pixel; row 1: eighth pixel
		// The glyph has one bit per pixel with the highest bit leftmost. Placed at (2, 3), its
		// first pixel lands at 3 * 16 + 2 and the eighth pixel of its second row at 4 * 16 + 9.
		// Set bits become 255 and clear bits 0.
		EXPECT_TRUE(textures->mapFont(atlas, Rect{ 2, 3, 8, 2 }, glyph, 1, 1));
		EXPECT_EQ(record->staging->staging[3 * 16 + 2], 255);
		EXPECT_EQ(record->staging->staging[3 * 16 + 3], 0);
		EXPECT_EQ(record->staging->staging[4 * 16 + 9], 255);
		// The glyph would span columns 12 to 19 of an atlas 16 wide, so the whole write is refused
		// and not cut to size.
		EXPECT_FALSE(textures->mapFont(atlas, Rect{ 12, 0, 8, 1 }, glyph, 1, 1)) << "outside the atlas";
		EXPECT_FALSE(textures->mapFont(Texture(), Rect{ 0, 0, 1, 1 }, glyph, 1, 1)) << "not a dynamic texture";

		Texture rgba(8, 8, nullptr, 0, 0, TextureFormat::R8G8B8A8_Unorm);
		auto r = textures->record(rgba.id());
		std::vector<uint8> image(8 * 8 * 4, 9);
		// The rectangle starts at (-5, -5) and is 10 wide and high, so it ends before column and
		// row 5. It is clipped to the texture: (4, 4) is the last pixel written and (5, 5) stays
		// zero.
		EXPECT_TRUE(textures->fillRegion(rgba.id(), image.data(), uint32(image.size()), 4, 32, Rect{ -5, -5, 10, 10 }, true));
		EXPECT_EQ(r->staging->staging[(4 * 8 + 4) * 4], 9);
		EXPECT_EQ(r->staging->staging[(5 * 8 + 5) * 4], 0) << "only the 5x5 block at (0, 0) is written";
		EXPECT_FALSE(textures->fillRegion(rgba.id(), image.data(), uint32(image.size()), 0, 32, Rect{ 0, 0, 2, 2 }, true));
		EXPECT_FALSE(textures->fillValue(rgba.id(), image.data(), 0, true));
		EXPECT_FALSE(textures->fillValue(rgba.id(), image.data(), 8, true)) << "wider pixels than the rows hold";
		// Seven rows of data cannot fill eight, so this fill is refused; the one with all eight
		// goes through, and a format other than the texture's is refused even when the size is
		// right.
		EXPECT_FALSE(textures->fill(rgba.id(), image.data(), 8 * 7 * 4, 32, TextureFormat::R8G8B8A8_Unorm, true));
		EXPECT_TRUE(textures->fill(rgba.id(), image.data(), 8 * 8 * 4, 32, TextureFormat::R8G8B8A8_Unorm, false));
		EXPECT_FALSE(textures->fill(rgba.id(), image.data(), 8 * 8 * 4, 32, TextureFormat::A8_Unorm, true));

		// Rows wider than the texture's, as from a wider picture, are refused and leave the texture alone.
		std::vector<uint8> wide(9 * 8 * 4, 5);
		EXPECT_FALSE(textures->fill(rgba.id(), wide.data(), uint32(wide.size()), 9 * 4, TextureFormat::R8G8B8A8_Unorm, true));
		// A whole fill goes straight to the texture; the record brings the staging copy up to date.
		EXPECT_EQ(textures->record(rgba.id())->staging->staging[(7 * 8 + 7) * 4], 9);
		DynamicTexture picture(8, 8, TextureFormat::R8G8B8A8_Unorm);
		// A picture must match the texture exactly: one column too many and one too few are both
		// refused.
		EXPECT_FALSE(picture.fill(Image(9, 8)));
		EXPECT_FALSE(picture.fill(Image(7, 8)));
		EXPECT_TRUE(picture.fill(Image(8, 8)));
	}

	// Records which IDs its handles gave back.
	struct CountingTag
	{
		// Static and so shared by all holders of this tag for the whole run; a test that reads it
		// has to clear it first.
		static inline std::vector<uint32> released;
		static void Release(uint32 id) { released.push_back(id); }
	};

	TEST(TovelHandleTest, LastCopyReleasesOnlyWhileTheEngineExists)
	{
		CountingTag::released.clear();
		Texture texture;
		// Both this handle and the texture are declared before the engine's block, so they are
		// still there when the engine has gone.
		HandleHolder<CountingTag> survivor(9);
		{
			GraphicsEngine g{ RecordingFactory() };
			ASSERT_TRUE(g.ok);
			texture = Texture(4, 4, nullptr, 0, 0, TextureFormat::R8G8B8A8_Unorm);
			EXPECT_FALSE(texture.isEmpty());

			HandleHolder<CountingTag> first(7);
			HandleHolder<CountingTag> copy = first;
			first.release();
			EXPECT_TRUE(CountingTag::released.empty()) << "a copy still holds the ID";
			// Assigning an empty handle drops the last copy, and the release must happen at that
			// moment, while the engine is alive.
			copy = HandleHolder<CountingTag>();
			EXPECT_EQ(CountingTag::released, std::vector<uint32>{ 7 });
		}
		// The engine is gone: dropping the last copies touches no component.
		survivor = HandleHolder<CountingTag>();
		texture = Texture();
		// ID 9 is missing from the list, which shows that the last copy of survivor was dropped
		// without a release.
		EXPECT_EQ(CountingTag::released, std::vector<uint32>{ 7 });
	}
}
