/*
 * Checks what the scene records and what it sends to the device, using a recording device instead
 * of real pixels. Scene calls append commands to a forward or a deferred list, and rendering
 * replays a list that has draws into draw records, bound state and constant buffers whose contents
 * stay readable. Recorded commands are therefore inspected before frame(), and draw records after
 * it. Buffers are read through the slot they are bound to, so a value must be read before a later
 * pass binds another buffer there.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include "Graphics/GraphicsTestSupport.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Core/ITovelProfiler.hpp>
#include <Engine/Graphics/ITovelShader.hpp>
#include <Engine/Graphics/ITovelTexture.hpp>
#include <Engine/Render3D/CSceneD3D11.hpp>
#include <Engine/Render3D/ITovelPrimitive.hpp>

namespace tvl
{
	namespace
	{
		// Reads the CPU copy of a constant buffer at a byte offset. The offset is not checked,
		// which is why tests on a whole layout assert the buffer's size first.
		float FloatAt(const gpu::BufferPtr& buffer, std::size_t offset)
		{
			float f = 0;
			std::memcpy(&f, buffer->shadow.data() + offset, 4);
			return f;
		}

		int32 IntAt(const gpu::BufferPtr& buffer, std::size_t offset)
		{
			int32 i = 0;
			std::memcpy(&i, buffer->shadow.data() + offset, 4);
			return i;
		}

		// The raw pointer serves only as an identity to compare with a draw record; it does not
		// keep the shader alive.
		const gpu::Shader* VS(const char16_t* name)
		{
			ITovelShader& shaders = *TovelEngine::GetShader();
			return shaders.getVertexShaderObject(shaders.getVertexShader(name).id()).get();
		}

		const gpu::Shader* PS(const char16_t* name)
		{
			ITovelShader& shaders = *TovelEngine::GetShader();
			return shaders.getPixelShaderBinary(shaders.getPixelShader(name).id())->shader.get();
		}

		// The 2.2 power that light, ambient and fog colours are expected to have gone through
		// before upload.
		float Linear(double c) { return float(std::pow(c, 2.2)); }
	}

	// Holds an engine on the recording device at 640 x 480, plus the helpers that look into its
	// lists, draw records and bound buffers.
	class SceneTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_TRUE(g.ok);
			box = TovelEngine::GetPrimitive()->get(PrimitiveKind::Box);
		}

		// The cast is unchecked and relies on the engine's scene being this class; it opens up the
		// command lists, which the interface type used elsewhere does not give.
		CSceneD3D11& scene() { return *static_cast<CSceneD3D11*>(TovelEngine::GetScene()); }
		// A reference to the live list: later scene calls and frames change what it shows. Copy it
		// to compare two moments.
		const std::vector<SceneCommand>& commands(SceneRenderMode mode)
		{
			return mode == SceneRenderMode::Forward ? scene().forward().list().commands() : scene().deferred().list().commands();
		}
		std::vector<SceneCommand> draws(SceneRenderMode mode)
		{
			std::vector<SceneCommand> out;
			for (const SceneCommand& c : commands(mode))
				if (c.type == SceneCommandType::Draw)
					out.push_back(c);
			return out;
		}
		// The mesh draws of the last frame into a target.
		std::vector<gpu::DrawRecord> drawsInto(const RenderTarget& target)
		{
			std::vector<gpu::DrawRecord> out;
			// Plain non-indexed draws are skipped, so full-screen passes into the same target do
			// not count as meshes.
			for (const gpu::DrawRecord& r : g.context().drawRecords())
				if (r.target == target.texture.get() && r.call.kind != gpu::DrawCall::Kind::Draw)
					out.push_back(r);
			return out;
		}
		void frame()
		{
			// Old records are dropped first, so the list holds this frame alone. Ending the
			// profiler's frame afterwards makes its statistics those of the frame just rendered.
			g.context().drawRecords().clear();
			g.graphics->render();
			TovelEngine::GetProfiler()->endFrame();
		}
		// Makes a new 1x1 white texture at each call, so two results differ as objects though
		// their contents are equal.
		Texture texture()
		{
			const uint8 white[4] = { 255, 255, 255, 255 };
			return Texture(TovelEngine::GetTexture()->create(1, 1, white, 4, 4, TextureFormat::R8G8B8A8_Unorm));
		}
		// Gives whatever is bound at the moment of the call. After a frame that is the buffer of
		// the last pass that used the slot.
		const gpu::BufferPtr& vsBuffer(uint32 slot) { return g.context().state().vsConstantBuffers[slot]; }
		const gpu::BufferPtr& psBuffer(uint32 slot) { return g.context().state().psConstantBuffers[slot]; }

		test::GraphicsEngine g{ test::RecordingFactory(), Size{ 640, 480 } };
		Mesh box;
		const Mat4x4 identity;
		const ColorF white{ 1, 1, 1, 1 };
	};

	TEST_F(SceneTest, EqualDrawsMergeIntoInstancedDrawsOf1024)
	{
		for (int i = 0; i < 1025; ++i)
			scene().drawDeferred(box, none, Mat4x4::Translation(float(i), 0, 0), white);
		const auto recorded = draws(SceneRenderMode::Deferred);
		// 1025 equal draws fill one batch of 1024 and leave one over. In a draw command payload[0]
		// is the first index, payload[1] the index count and payload[2] the instance count.
		ASSERT_EQ(recorded.size(), 2u);
		EXPECT_EQ(recorded[0].payload[2], 1024u);
		EXPECT_EQ(recorded[1].payload[2], 1u);

		frame();
		const auto replayed = drawsInto(g.core().renderTargets.gColor);
		ASSERT_EQ(replayed.size(), 2u);
		EXPECT_EQ(replayed[0].call.kind, gpu::DrawCall::Kind::DrawIndexedInstanced);
		EXPECT_EQ(replayed[0].call.instances, 1024u);
		EXPECT_EQ(replayed[0].call.count, 36u);
		EXPECT_EQ(replayed[0].vertexShader, VS(u"MeshDeferredInstancing"));
		EXPECT_EQ(replayed[0].pixelShader, PS(u"MeshDeferred"));
		// A batch of one takes the plain program and the small per-draw buffer rather than the
		// instancing ones.
		EXPECT_EQ(replayed[1].call.kind, gpu::DrawCall::Kind::DrawIndexed);
		EXPECT_EQ(replayed[1].vertexShader, VS(u"MeshDeferred"));
		EXPECT_EQ(TovelEngine::GetProfiler()->getStatistics().drawCallsDeferred, 2);

		// The instance buffer went up whole with the first 1024 matrices; the single draw used the small one.
		ASSERT_EQ(vsBuffer(3)->shadow.size(), 65536u);
		// Matrices take 64 bytes each, 1024 of them filling the 65536, and the translation row
		// starts at byte 48. Matrix 5 thus has its x at 5 * 64 + 48 = 368, and it was placed at x
		// = 5.
		EXPECT_EQ(FloatAt(vsBuffer(3), 5 * 64 + 48), 5.0f);
		EXPECT_EQ(FloatAt(vsBuffer(1), 48), 1024.0f);
		EXPECT_EQ(FloatAt(vsBuffer(1), 64), 1.0f) << "colour, alpha 1";
		EXPECT_TRUE(scene().isDeferredEmpty()) << "the replay resets the list and the arrays";
	}

	TEST_F(SceneTest, ATextureChangeSplitsABatch)
	{
		// Both textures look the same, so the split below shows that batches are keyed by the
		// texture object and not by its contents.
		const Texture a = texture(), b = texture();
		scene().drawForward(box, a, identity, white);
		scene().drawForward(box, b, identity, white);
		scene().drawForward(box, b, identity, white);
		frame();
		const auto replayed = drawsInto(g.core().renderTargets.target3D);
		ASSERT_EQ(replayed.size(), 2u);
		EXPECT_EQ(replayed[0].call.kind, gpu::DrawCall::Kind::DrawIndexed);
		EXPECT_EQ(replayed[0].vertexShader, VS(u"TexturedMeshForward_DirectionalLight"));
		EXPECT_EQ(replayed[0].pixelShader, PS(u"TexturedMeshForward_NoFog"));
		EXPECT_EQ(replayed[1].call.instances, 2u);
		EXPECT_EQ(replayed[1].vertexShader, VS(u"TexturedMeshForwardInstancing_DirectionalLight"));
		EXPECT_EQ(drawsInto(g.core().renderTargets.gColor).size(), 0u);
		EXPECT_EQ(TovelEngine::GetProfiler()->getStatistics().drawCallsForward, 2);
		EXPECT_EQ(TovelEngine::GetProfiler()->getStatistics().drawCallsDeferred, 0);
	}

	TEST_F(SceneTest, RangesAreClampedWithoutWrapping)
	{
		struct Case
		{
			uint32 start, count;
			bool recorded;
			uint32 expectedCount;
		};
		// The box has 36 indices, so a start of 10 leaves 26. The two large cases would wrap if
		// start and count were added in 32 bits: 10 + 0xFFFFFFFF gives 9 and 0xFFFFFFF0 + 0x20
		// gives 0x10, both looking like valid ends. A start of 36 is already past the last index.
		const Case cases[] = {
			{ 10, 100, true, 26 },
			{ 36, 1, false, 0 },
			{ 10, 0xFFFFFFFFu, true, 26 },
			{ 0xFFFFFFF0u, 0x20, false, 0 },
			{ 0, 36, true, 36 },
		};
		for (const Case& c : cases)
		{
			scene().drawDeferredRange(box, c.start, c.count, none, identity, white);
			const auto recorded = draws(SceneRenderMode::Deferred);
			EXPECT_EQ(!recorded.empty(), c.recorded) << c.start << "+" << c.count;
			if (!recorded.empty())
			{
				EXPECT_EQ(recorded.back().payload[0], c.start);
				EXPECT_EQ(recorded.back().payload[1], c.expectedCount);
			}
			// Replays and empties the list, so the next case sees only its own draw.
			frame();
		}

		std::vector<Particle> particles(3);
		// Of 3 particles a start of 1 leaves 2, whatever count is asked for.
		scene().drawParticles(box, particles, 1, 0xFFFFFFFFu, texture());
		const auto recorded = draws(SceneRenderMode::Forward);
		ASSERT_EQ(recorded.size(), 1u);
		EXPECT_EQ(recorded[0].payload[2], 2u);
		scene().drawParticles(box, particles, 3, 1, texture());
		EXPECT_EQ(draws(SceneRenderMode::Forward).size(), 1u) << "a range past the end records nothing";
	}

	TEST_F(SceneTest, StatesAreRecordedOnChangeAndCarryOverFrames)
	{
		// A fresh list is not empty: it opens with the commands that set the states in force.
		// Sizes are therefore compared with this count and not with zero.
		const std::size_t prelude = commands(SceneRenderMode::Deferred).size();
		scene().setRasterizerState(RasterizerState::SolidCullNone, SceneRenderMode::Deferred);
		scene().setRasterizerState(RasterizerState::SolidCullNone, SceneRenderMode::Deferred);
		EXPECT_EQ(commands(SceneRenderMode::Deferred).size(), prelude + 1);
		scene().setSamplerState(2, SamplerState::ClampPoint, SceneRenderMode::Deferred);
		EXPECT_EQ(commands(SceneRenderMode::Deferred).size(), prelude + 1) << "slot 2 is ignored";
		EXPECT_EQ(scene().getSamplerState(2, SceneRenderMode::Deferred), SamplerState(SamplerState::WrapAnisotropic));
		scene().setStencilValue(7, SceneRenderMode(5));
		EXPECT_EQ(scene().getStencilValue(SceneRenderMode::Deferred), 7u) << "any mode but Forward is the deferred list";
		EXPECT_EQ(scene().getStencilValue(SceneRenderMode::Forward), 0u);

		// A list without draws is not replayed, so without this one the state would neither reach
		// the device nor move to the next frame's list.
		scene().drawDeferred(box, none, identity, white);
		frame();
		EXPECT_EQ(scene().getRasterizerState(SceneRenderMode::Deferred), RasterizerState(RasterizerState::SolidCullNone));
		// Nothing has been recorded since the frame, so whatever the list holds now was put there
		// by the reset.
		bool inPrelude = false;
		for (const SceneCommand& c : commands(SceneRenderMode::Deferred))
			inPrelude |= c.type == SceneCommandType::SetRasterizerState && c.payload[0] == RasterizerState(RasterizerState::SolidCullNone).word;
		EXPECT_TRUE(inPrelude) << "the next frame starts with the state in force";
		EXPECT_EQ(g.core().rasterizerStates.bound(), RasterizerState(RasterizerState::SolidCullNone)) << "the replay reached the device";

		EXPECT_EQ(scene().getBlendState(), BlendState(BlendState::AlphaBlend));
		EXPECT_EQ(scene().getDepthStencilState(SceneRenderMode::Forward), DepthStencilState(DepthStencilState::Default3D));
	}

	TEST_F(SceneTest, AForwardOnlyFrameLeavesTheDeferredListAlone)
	{
		// Copied by value, because the reference from commands() would show the list after the
		// frame on both sides of the comparison.
		const std::vector<SceneCommand> before = commands(SceneRenderMode::Deferred);
		scene().drawForward(box, none, identity, white);
		frame();
		const auto& after = commands(SceneRenderMode::Deferred);
		ASSERT_EQ(after.size(), before.size());
		EXPECT_EQ(std::memcmp(after.data(), before.data(), after.size() * sizeof(SceneCommand)), 0);
		EXPECT_EQ(TovelEngine::GetProfiler()->getStatistics().drawCallsDeferred, 0);
		EXPECT_EQ(drawsInto(g.core().renderTargets.target3D).size(), 1u);
	}

	// The buffer holds 128 lights of 48 bytes, 6144 in all, then ambient at 6144, the camera
	// position at 6160, the directional count at 6172, the total at 6176, the fog colour at 6192
	// and its parameters at 6208, ending at 6224. Within a light, the direction or position is at
	// 0, the colour at 16 and the attenuation at 32.
	TEST_F(SceneTest, LightsBufferLayout)
	{
		struct Case
		{
			const char* what;
			std::function<void(ITovelScene&)> setUp;
			int32 directional, total;
		};
		const Case cases[] = {
			{ "default", [](ITovelScene&) {}, 1, 1 },
			{ "point 5, directional 9, slot 0 empty",
				[](ITovelScene& s) {
					s.setLightDeferred(0, Light());
					s.setLightDeferred(5, Light(ColorF(0.5, 0.5, 0.5, 1), Vec3{ 1, 0.5, 0.25 }, Vec3{}, Vec3{ 1, 2, 3 }, LightType::PointLight));
					s.setLightDeferred(9, Light(Vec3{ 0, 2, 0 }, ColorF(1, 0, 0, 1)));
					// Valid slots run from 0 to 127, so this call must change nothing: the
					// expected total stays at 2.
					s.setLightDeferred(128, Light(Vec3{ 0, 1, 0 }, ColorF(1, 1, 1, 1)));
				},
				1, 2 },
			{ "slot 0 empty", [](ITovelScene& s) { s.setLightDeferred(0, Light()); }, 0, 0 },
		};
		for (const Case& c : cases)
		{
			SCOPED_TRACE(c.what);
			ITovelScene& s = scene();
			// The cases share one scene, so each starts from the default light in slot 0 and all
			// other slots empty.
			s.setLightDeferred(0, Light::Default());
			for (uint32 i = 1; i < 128; ++i)
				s.setLightDeferred(i, Light());
			c.setUp(s);
			// Runs the upload and binding of the light pass directly, with no frame, so the buffer
			// can be read before another pass replaces it.
			ASSERT_TRUE(s.prepareLightAccumulation());
			const gpu::BufferPtr lights = psBuffer(0);
			ASSERT_EQ(lights->shadow.size(), 6224u);
			EXPECT_EQ(IntAt(lights, 6172), c.directional);
			EXPECT_EQ(IntAt(lights, 6176), c.total);
			EXPECT_NEAR(FloatAt(lights, 6144), Linear(0.1), 1e-6) << "ambient, linear";
			EXPECT_EQ(FloatAt(lights, 6156), 0.0f);
			EXPECT_EQ(FloatAt(lights, 6164), 4.0f) << "camera position";
			EXPECT_EQ(FloatAt(lights, 6168), -16.0f);
			EXPECT_EQ(FloatAt(lights, 6204), 1.0f) << "fog colour keeps its alpha";
			if (c.total == 1)
			{
				const double n = std::sqrt(0.01 + 0.25 + 0.81);
				EXPECT_NEAR(FloatAt(lights, 0), 0.1 / n, 1e-6);
				EXPECT_NEAR(FloatAt(lights, 8), -0.9 / n, 1e-6);
				EXPECT_EQ(FloatAt(lights, 16), 1.0f);
				EXPECT_EQ(FloatAt(lights, 28), 0.0f);
			}
			if (c.total == 2)
			{
				// Slot 9 comes ahead of slot 5: directional lights are packed first whatever their
				// slot, so the directional count marks where the point lights begin. The direction
				// (0, 2, 0) arrives with length 1.
				EXPECT_EQ(FloatAt(lights, 4), 1.0f) << "the directional light first, normalised";
				EXPECT_EQ(FloatAt(lights, 16), 1.0f);
				EXPECT_EQ(FloatAt(lights, 20), 0.0f);
				EXPECT_EQ(FloatAt(lights, 48 + 8), 3.0f) << "then the point light's position";
				EXPECT_NEAR(FloatAt(lights, 48 + 16), 0.2176, 1e-4);
				EXPECT_EQ(FloatAt(lights, 48 + 36), 0.5f) << "attenuation";
			}
			EXPECT_EQ(s.getLightDeferred(128), Light()) << "slot 128 does not exist";
		}

		scene().setAmbientLightDeferred(ColorF(0.5, 0.5, 0.5, 1));
		scene().setFogDeferred(Fog{ ColorF(0.5, 0.25, 1, 0.5), { 1, 2, 3, 4 }, FogType::HeightFog });
		ASSERT_TRUE(scene().prepareLightAccumulation());
		EXPECT_NEAR(FloatAt(psBuffer(0), 6144), 0.2176, 1e-4) << "the deferred ambient colour is not quantised";
		EXPECT_EQ(FloatAt(psBuffer(0), 6208 + 12), 4.0f);
		EXPECT_NEAR(FloatAt(psBuffer(0), 6192), Linear(0.5), 1e-6);
		EXPECT_EQ(FloatAt(psBuffer(0), 6204), 0.5f);
		EXPECT_EQ(g.context().state().pixelShader.get(), PS(u"LightAccumulation_HeightFog"));
		// The pair at 64 and 68 is the tangent of half the field of view, tan(22.5 degrees) =
		// 0.414, and the width over height, 1.333.
		EXPECT_EQ(FloatAt(vsBuffer(0), 68), 640.0f / 480.0f) << "the light pass's aspect";
		EXPECT_NEAR(FloatAt(vsBuffer(0), 64), std::tan(22.5 * 3.14159265358979 / 180), 1e-6);

		// Binds its own buffer to pixel slot 0, so the light constants can no longer be read
		// through psBuffer(0) after this call.
		ASSERT_TRUE(scene().prepareDeferredFinalize());
		EXPECT_EQ(FloatAt(psBuffer(0), 12), 0.5f) << "finalize: the fog colour with its alpha";

		scene().setFogDeferred(Fog{ ColorF(), {}, FogType(9) });
		scene().prepareLightAccumulation();
		EXPECT_EQ(g.context().state().pixelShader, nullptr) << "an unknown fog type selects no program";
	}

	TEST_F(SceneTest, ForwardLightsFogAndAmbientAreRecordedBetweenDraws)
	{
		// Without anti-aliasing constants the forward pass's pixel buffer stays bound after the frame.
		scene().setAntiAliasing(FXAAQuality::None);
		scene().setAmbientLightForward(ColorF(0.1, 0.1, 0.1, 1));
		// The forward ambient is kept in 8 bits, unlike the deferred one: 0.1 * 255 = 25.5 is
		// rounded to 26, and the getter returns 26 / 255.
		EXPECT_EQ(scene().getAmbientLightForward(), ColorF(26 / 255.0, 26 / 255.0, 26 / 255.0, 1));
		scene().setLightForward(Light(Vec3{ 0, 2, 0 }, ColorF(1, 1, 1, 1)));
		scene().drawForward(box, none, identity, white);
		scene().setLightForward(Light(ColorF(1, 1, 1, 1), Vec3{ 1, 0, 0 }, Vec3{}, Vec3{ 0, 5, 0 }, LightType::PointLight));
		scene().drawForward(box, none, identity, white);
		EXPECT_EQ(draws(SceneRenderMode::Forward).size(), 2u) << "a light change breaks the merge";

		// Counted before the two calls, since the list already holds the fog it started with.
		// Setting an equal fog again still adds an entry, whereas an equal rasterizer state adds
		// none.
		const std::size_t fogs = scene().forward().list().fogs().size();
		const Fog fog{ ColorF(1, 0, 0, 1), { 0, 10, 0, 0 }, FogType::LinearFog };
		scene().setFogForward(fog);
		scene().setFogForward(fog);
		EXPECT_EQ(scene().forward().list().fogs().size(), fogs + 2) << "every fog is recorded";
		const Texture t = texture();
		scene().drawForward(box, t, identity, white);

		frame();
		const auto replayed = drawsInto(g.core().renderTargets.target3D);
		// Lights and fogs take effect at their place in the list. The first draw has the
		// directional light, the second the point light, and only the third comes after the fog.
		ASSERT_EQ(replayed.size(), 3u);
		EXPECT_EQ(replayed[0].vertexShader, VS(u"MeshForward_DirectionalLight"));
		EXPECT_EQ(replayed[0].pixelShader, PS(u"MeshForward_NoFog"));
		EXPECT_EQ(replayed[1].vertexShader, VS(u"MeshForward_PointLight"));
		EXPECT_EQ(replayed[2].vertexShader, VS(u"TexturedMeshForward_PointLight"));
		EXPECT_EQ(replayed[2].pixelShader, PS(u"TexturedMeshForward_LinearFog"));

		// The light buffer: the directional row as set, not normalised, beside the last point light.
		const gpu::BufferPtr& light = vsBuffer(2);
		ASSERT_EQ(light->shadow.size(), 96u);
		EXPECT_EQ(FloatAt(light, 4), 2.0f);
		EXPECT_EQ(FloatAt(light, 32 + 4), 5.0f);
		EXPECT_EQ(FloatAt(light, 48), 1.0f);
		// The rounded ambient is what gets linearised: 26 / 255, not the 0.1 that was set.
		EXPECT_NEAR(FloatAt(light, 80), Linear(26 / 255.0), 1e-6);
		EXPECT_EQ(FloatAt(light, 92), 1.0f);
		// The forward pass's pixel constants in 48 bytes: camera position at 0, fog colour at 16
		// and fog parameters at 32, so parameter 1 is at 36.
		const gpu::BufferPtr& cameraFog = psBuffer(0);
		ASSERT_EQ(cameraFog->shadow.size(), 48u);
		EXPECT_EQ(FloatAt(cameraFog, 8), -16.0f) << "camera position";
		EXPECT_EQ(FloatAt(cameraFog, 16), 1.0f) << "linear fog colour";
		EXPECT_EQ(FloatAt(cameraFog, 36), 10.0f) << "fog parameter 1";

		// The next frame starts with what was in force.
		EXPECT_EQ(scene().getLightForward().type, LightType::PointLight);
		// After the replay the earlier fogs are dropped and only the one in force is carried over.
		EXPECT_EQ(scene().forward().list().fogs().size(), 1u);
		EXPECT_EQ(scene().getFogForward(), fog);
	}

	TEST_F(SceneTest, ParticlesFaceTheCameraInBatchesOf1024)
	{
		std::vector<Particle> particles(2500);
		for (uint32 i = 0; i < particles.size(); ++i)
		{
			particles[i].position = Float4{ float(i), 2, 3, 1 };
			particles[i].scaleX = 2;
			particles[i].color = Float4{ 0.5f, 0.25f, 1, 0.5f };
		}
		const Texture t = texture();
		scene().drawParticles(box, particles, 0, 2500, t);
		const auto recorded = draws(SceneRenderMode::Forward);
		// 2500 particles make 1024 + 1024 + 452.
		ASSERT_EQ(recorded.size(), 3u);
		EXPECT_EQ(recorded[0].payload[2], 1024u);
		EXPECT_EQ(recorded[1].payload[2], 1024u);
		EXPECT_EQ(recorded[2].payload[2], 452u);

		frame();
		const auto replayed = drawsInto(g.core().renderTargets.target3D);
		ASSERT_EQ(replayed.size(), 3u);
		EXPECT_EQ(replayed[2].call.instances, 452u);
		EXPECT_EQ(replayed[0].vertexShader, VS(u"ParticleInstancing"));
		EXPECT_EQ(replayed[0].pixelShader, PS(u"TexturedMeshForward_NoFog"));
		// The last upload: particles 2048 onwards; colours as given, rows along the camera's axes.
		EXPECT_EQ(FloatAt(vsBuffer(4), 4), 0.25f) << "particle colours are not linearised";
		// All batches go through the same buffer, so after the frame it holds the last one. Its
		// first matrix is particle 2 * 1024 = 2048, whose x equals its index.
		EXPECT_EQ(FloatAt(vsBuffer(3), 48), 2048.0f);
		const Mat4x4& inverseView = scene().getCamera().inverseView();
		// Row 0 is the camera's x axis times the scaleX of 2. The check at byte 36 is the second
		// value of row 2, which has no scaling set and equals the camera's axis.
		EXPECT_EQ(FloatAt(vsBuffer(3), 0), 2 * inverseView.m[0][0]);
		EXPECT_EQ(FloatAt(vsBuffer(3), 36), inverseView.m[2][1]);
	}

	TEST_F(SceneTest, ListsDoNotGrowAcrossFramesWithoutDraws)
	{
		// Quality 0 binds no constants of its own, so pixel slot 0 still holds the forward fog
		// when it is read at the end.
		scene().setAntiAliasing(FXAAQuality::None);
		for (int i = 0; i < 10000; ++i)
		{
			scene().setFogForward(Fog{ ColorF(i / 10000.0, 0, 0, 1), {}, FogType::ExponentialFog });
			scene().setLightForward(Light(Vec3{ 0, 1, 0 }, ColorF(1, 1, 1, 1)));
			scene().setRasterizerState(i % 2 ? RasterizerState::SolidCullNone : RasterizerState::SolidCullBack, SceneRenderMode::Deferred);
			// These frames have no draws, so they replay and reset nothing. The lists can stay
			// short only by folding superseded commands themselves.
			if (i % 100 == 0)
				frame();
		}
		EXPECT_LE(commands(SceneRenderMode::Forward).size(), SceneCommandList::IdleLimit + 1);
		EXPECT_LE(scene().forward().list().fogs().size(), SceneCommandList::IdleLimit);
		EXPECT_LE(commands(SceneRenderMode::Deferred).size(), SceneCommandList::IdleLimit + 1);

		// Folding kept the last of everything.
		scene().drawForward(box, none, identity, white);
		frame();
		// The last pass of the loop had i = 9999, so the surviving fog has red 0.9999. An older
		// value would mean that folding kept the wrong entry.
		EXPECT_NEAR(FloatAt(psBuffer(0), 16), Linear(9999 / 10000.0), 1e-6);
		EXPECT_EQ(g.core().rasterizerStates.bound(), RasterizerState(RasterizerState::SolidCullNone));
	}

	TEST_F(SceneTest, KindsOutsideTheTablesSelectNoProgram)
	{
		test::LogCapture log;
		// A light type outside the table must not lose the draw: it is still replayed, with no
		// vertex program. The pixel program depends on the fog and is chosen as usual.
		scene().setLightForward(Light(ColorF(1, 1, 1, 1), {}, Vec3{ 0, 1, 0 }, {}, LightType(7)));
		scene().drawForward(box, none, identity, white);
		frame();
		const auto replayed = drawsInto(g.core().renderTargets.target3D);
		ASSERT_EQ(replayed.size(), 1u);
		EXPECT_EQ(replayed[0].vertexShader, nullptr);
		EXPECT_EQ(replayed[0].pixelShader, PS(u"MeshForward_NoFog"));

		scene().setAntiAliasing(FXAAQuality(7));
		EXPECT_TRUE(scene().prepareAntiAliasing()) << "the constants are still uploaded";
		EXPECT_EQ(g.context().state().pixelShader, nullptr);
	}

	TEST_F(SceneTest, AntiAliasingPicksItsProgramAndConstants)
	{
		EXPECT_EQ(scene().getAntiAliasing(), FXAAQuality::Q20);
		ASSERT_TRUE(scene().prepareAntiAliasing());
		EXPECT_EQ(g.context().state().pixelShader.get(), PS(u"FXAA_Q20"));
		// The constants are the size of one pixel in texture coordinates, 1 / 640 by 1 / 480.
		EXPECT_EQ(FloatAt(psBuffer(0), 0), 1.0f / 640);
		EXPECT_EQ(FloatAt(psBuffer(0), 4), 1.0f / 480);

		scene().setAntiAliasing(FXAAQuality::None);
		// Counters only grow, so they are noted here and must be unchanged after the call.
		const uint32 sets = g.context().counters().psConstantBufferSets, maps = g.context().counters().maps;
		ASSERT_TRUE(scene().prepareAntiAliasing());
		EXPECT_EQ(g.context().state().pixelShader.get(), PS(u"FXAA_None"));
		EXPECT_EQ(g.context().counters().psConstantBufferSets, sets);
		EXPECT_EQ(g.context().counters().maps, maps) << "quality 0 uploads nothing";
	}

	TEST_F(SceneTest, FramesRunOnlyThePassesWithDraws)
	{
		// With no draws in either list, the 3D passes and the anti-aliasing are skipped. One
		// deferred box brings in three more full-screen passes.
		frame();
		EXPECT_EQ(TovelEngine::GetProfiler()->getStatistics().fullScreenPasses, 1) << "an empty scene: the final copy alone";

		scene().drawDeferred(box, none, identity, white);
		frame();
		EXPECT_EQ(drawsInto(g.core().renderTargets.gColor).size(), 1u);
		EXPECT_EQ(TovelEngine::GetProfiler()->getStatistics().fullScreenPasses, 4) << "light, finalize, anti-aliasing, final copy";
	}
}
