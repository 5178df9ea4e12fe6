/*
 * Checks the 2D sprite renderer on a device that records calls, so no pixels are involved. Draw
 * and state calls on the sprite queue commands, vertices and indices; flush() replays them to the
 * device and begins a new frame. The tests therefore read commands, batches and vertices before
 * flush(), and draw records, buffer maps and the buffers' shadow bytes after it. The record lists
 * keep growing until a test clears them, which is why many clear them just before the flush they
 * examine.
 */
#include <gtest/gtest.h>
#include <functional>
#include <cmath>
#include <numbers>
#include "GraphicsTestSupport.hpp"
#include <Engine/Graphics/CShaderD3D11.hpp>
#include <Engine/Graphics/CSpriteD3D11T.hpp>
#include <Engine/Graphics/RenderState2D.hpp>
#include <Engine/Image/Image.hpp>

namespace tvl
{
	using test::GraphicsEngine;
	using test::RecordingFactory;
	using Type = SpriteCommandType;

	namespace
	{
		// Takes the top-left corner and a side length, while FloatRect holds left, top, right and
		// bottom: Square(2, 0) is { 2, 0, 3, 1 }.
		FloatRect Square(float x, float y, float side = 1.0f) { return FloatRect{ x, y, x + side, y + side }; }

		// Makes a 4 x 4 texture without pixel data. The tests that use it look at which texture is
		// bound and at its format, not at its contents.
		Texture MakeTexture(TextureFormat format)
		{
			return Texture(4, 4, nullptr, 0, 0, format);
		}
	}

	// Gives each test an engine of its own on the recording device, as GoogleTest builds a new
	// fixture object for every test. The helpers fetch the sprite anew on each call, so they stay
	// right when a test replaces g.
	class SpriteTest : public ::testing::Test
	{
	protected:
		// A fatal failure in SetUp keeps the test body from running, so the bodies can use the
		// engine without checking it.
		void SetUp() override { ASSERT_TRUE(g.ok); }

		// The cast is unchecked: it relies on the engine's sprite being a CSpriteD3D11T, whose
		// queues and cursors the tests inspect.
		CSpriteD3D11T& sprite() { return *static_cast<CSpriteD3D11T*>(TovelEngine::GetSprite()); }

		// The kinds of the commands after the state prefix that every frame begins with.
		std::vector<Type> frameTypes()
		{
			// Starts after the prefix, so tests list only the commands they caused. With nothing
			// queued the result is empty.
			std::vector<Type> types;
			const auto& commands = sprite().commands();
			for (std::size_t i = PrefixSize; i < commands.size(); ++i)
				types.push_back(commands[i].type);
			return types;
		}

		// The prefix keeps the command list from being empty, which back() needs. Read the result
		// before queueing more commands.
		const SpriteCommand& last() { return sprite().commands().back(); }

		// Looks a shader up by name and returns the device object behind it, to be compared by
		// address with the shader noted in a draw record. The shader manager keeps ownership.
		const gpu::Shader* pixelShader(const char16_t* name)
		{
			auto* shaders = static_cast<CShaderD3D11*>(TovelEngine::GetShader());
			return shaders->getPixelShaderBinary(shaders->getPixelShader(name).id())->shader.get();
		}

		// Has to match the number of commands in the list of the first test below. If the prefix
		// grows, both must change, or frameTypes() and the offsets built on this value point at
		// the wrong commands.
		static constexpr std::size_t PrefixSize = 12;
		GraphicsEngine g{ RecordingFactory() };
	};

	// Every frame states all of its state again, so its commands can be replayed without knowing
	// the frame before.
	TEST_F(SpriteTest, EveryFrameBeginsByRestatingTheWholeState)
	{
		const std::vector<Type> prefix = { Type::Transform, Type::ColorTransform, Type::BlendState, Type::RasterizerState, Type::DepthStencilState,
			Type::StencilValue, Type::SamplerState, Type::SamplerState, Type::ShaderMode, Type::Texture, Type::Texture, Type::NextBatch };
		// A fatal assertion in a lambda leaves only the lambda; here it stops the indexing below
		// from running past a short list.
		auto check = [&](uint32 mode) {
			const auto& commands = sprite().commands();
			ASSERT_EQ(commands.size(), prefix.size());
			for (std::size_t i = 0; i < prefix.size(); ++i)
				EXPECT_EQ(commands[i].type, prefix[i]) << i;
			EXPECT_EQ(commands[8].payload[0], mode) << "the mode the last frame ended with";
			EXPECT_EQ(commands[7].payload[2], 1u) << "sampler slot";
			EXPECT_EQ(commands[10].payload[1], 1u) << "texture slot";
			// At the start of a frame no drawing mode is in force yet, so the first shape has to
			// queue its own ShaderMode command.
			EXPECT_EQ(sprite().shaderMode(), SpriteShaderMode::CustomEnded);
		};
		check(0);
		sprite().addRect(Square(0, 0), Color(255, 0, 0));
		sprite().flush();
		check(0);
		// The prefix does not count as content: a frame with nothing but restated state is empty.
		EXPECT_TRUE(sprite().isEmpty());
	}

	// Each case applies its setter twice and counts the commands added. The first call shows
	// whether the value counts as a change, and the second must add nothing, so 1 means "once, not
	// twice".
	TEST_F(SpriteTest, SettersAppendOnlyOnChange)
	{
		struct Case
		{
			const char* what;
			std::function<void(ITovelSprite&)> set;
			std::size_t added;
		};
		const Mat3x2 twice{ 2, 0, 0, 2, 0, 0 };
		// Values are compared by their bits: -0.0f equals 0.0f as a number but still queues a
		// transform. The last case adds one command because no stencil mode is involved; with one,
		// a ShaderMode command follows as well, as the stencil test shows.
		const Case cases[] = {
			{ "same blend", [](ITovelSprite& s) { s.setBlendState(BlendState::AlphaBlend); }, 0 },
			{ "new blend", [](ITovelSprite& s) { s.setBlendState(BlendState::Additive); }, 1 },
			{ "same transform", [](ITovelSprite& s) { s.setTransform(Mat3x2::Identity()); }, 0 },
			{ "new transform", [&](ITovelSprite& s) { s.setTransform(twice); }, 1 },
			{ "negative zero is another pattern", [](ITovelSprite& s) { s.setTransform(Mat3x2{ 1, -0.0f, 0, 1, 0, 0 }); }, 1 },
			{ "colour", [](ITovelSprite& s) { s.setColorTransform({ 1, 1, 0, 0.5f }); }, 1 },
			{ "same colour", [](ITovelSprite& s) { s.setColorTransform({ 1, 1, 0, 0 }); }, 0 },
			{ "stencil value", [](ITovelSprite& s) { s.setStencilValue(3); }, 1 },
			{ "rasterizer", [](ITovelSprite& s) { s.setRasterizerState(RasterizerState::WireframeCullNone); }, 1 },
			{ "sampler slot 1", [](ITovelSprite& s) { s.setSamplerState(1, SamplerState::ClampPoint); }, 1 },
			{ "sampler slot 2 is ignored", [](ITovelSprite& s) { s.setSamplerState(2, SamplerState::ClampPoint); }, 0 },
			{ "depth-stencil without stencil mode", [](ITovelSprite& s) { s.setDepthStencilState(DepthStencilState::Default3D); }, 1 },
		};
		for (const Case& c : cases)
		{
			// The old engine goes first. The assignment alone would build the new engine while the
			// old one still existed, and the tests reach the engine through global accessors.
			g.engine.reset();
			g = GraphicsEngine(RecordingFactory());
			ASSERT_TRUE(g.ok);
			const std::size_t before = sprite().commands().size();
			c.set(sprite());
			c.set(sprite());
			EXPECT_EQ(sprite().commands().size() - before, c.added) << c.what;
		}
		EXPECT_EQ(sprite().getSamplerState(2), SamplerState(SamplerState::WrapLinear)) << "slot 2 reads slot 0";
	}

	// A run of shapes shares one Draw command as long as texture and mode stay the same, and each
	// run becomes one device draw.
	TEST_F(SpriteTest, ConsecutiveDrawsMergeUntilTextureOrModeChanges)
	{
		const Texture a = MakeTexture(TextureFormat::R8G8B8A8_Unorm), b = MakeTexture(TextureFormat::R8G8B8A8_Unorm);
		const Texture font = MakeTexture(TextureFormat::A8_Unorm);
		const FloatRect uv{ 0, 0, 1, 1 };

		sprite().addRect(Square(0, 0), Color(255, 0, 0));
		sprite().addRect(Square(2, 0), Color(0, 255, 0));
		EXPECT_EQ(frameTypes(), (std::vector<Type>{ Type::ShaderMode, Type::Draw }));
		// Two rectangles of six indices each, merged into one command.
		EXPECT_EQ(last().payload[0], 12u);
		sprite().flush();

		// The two draws with a merge. Changing to b needs only a new texture, as the mode stays
		// Sprite, while the A8 texture needs both a new texture and the Font mode.
		sprite().addTexturedRect(a, Square(0, 0), uv, Color());
		sprite().addTexturedRect(a, Square(1, 0), uv, Color());
		sprite().addTexturedRect(b, Square(2, 0), uv, Color());
		sprite().addTexturedRect(font, Square(3, 0), uv, Color());
		EXPECT_EQ(frameTypes(), (std::vector<Type>{ Type::Texture, Type::ShaderMode, Type::Draw, Type::Texture, Type::Draw, Type::Texture, Type::ShaderMode, Type::Draw }));
		const auto& c = sprite().commands();
		EXPECT_EQ(c[PrefixSize + 1].payload[0], uint32(SpriteShaderMode::Sprite));
		EXPECT_EQ(c[PrefixSize + 2].payload[0], 12u);
		EXPECT_EQ(c[PrefixSize + 6].payload[0], uint32(SpriteShaderMode::Font)) << "A8 textures are drawn as glyphs";
		// Three, not four: a is used twice but kept once. The sprite holds the textures until the
		// replay has used them.
		EXPECT_EQ(sprite().keptTextureCount(), 3u);

		// One draw call per run.
		auto& records = g.context().drawRecords();
		// Drops the record of the flush above, so index 0 is the first run of this frame.
		records.clear();
		sprite().flush();
		ASSERT_EQ(records.size(), 3u);
		EXPECT_EQ(records[0].call.count, 12u);
		EXPECT_EQ(records[1].call.start, records[0].call.start + 12) << "each draw starts where the last ended";
		EXPECT_EQ(records[2].call.start, records[1].call.start + 6);
		EXPECT_EQ(records[2].pixelShader, pixelShader(u"Font"));
		EXPECT_EQ(records[0].pixelShader, pixelShader(u"Sprite"));
		EXPECT_EQ(sprite().keptTextureCount(), 0u) << "released after the replay";
	}

	// 40000 rectangles need 160000 vertices, more than a 16-bit index can address. Batches of 8192
	// rectangles solve this, each counting its indices from its own first vertex: four full ones
	// and one with 40000 - 32768 = 7232.
	TEST_F(SpriteTest, ManyQuadsSplitIntoBatchesThatFitSixteenBitIndices)
	{
		for (int i = 0; i < 40000; ++i)
			sprite().addRect(Square(float(i % 64), float(i / 64 % 48)), Color(255, 255, 255));

		const auto& batches = sprite().batches();
		ASSERT_EQ(batches.size(), 5u);
		for (std::size_t k = 0; k < batches.size(); ++k)
		{
			// A batch records only where it starts. It ends where the next one starts, or at the
			// write position for the last.
			const uint32 end = k + 1 < batches.size() ? batches[k + 1].vertex : sprite().vertexWritePos();
			const uint32 indexEnd = k + 1 < batches.size() ? batches[k + 1].index : sprite().indexWritePos();
			EXPECT_EQ(batches[k].vertex, k * 32768) << "8192 quads a batch";
			uint32 highest = 0;
			for (uint32 i = batches[k].index; i < indexEnd; ++i)
				highest = std::max<uint32>(highest, sprite().indices()[i]);
			// The highest index must name the batch's last vertex: 32767 in a full batch and 4 *
			// 7232 - 1 = 28927 in the last. A larger one would mean that indices run on from the
			// batch before.
			EXPECT_EQ(highest, end - batches[k].vertex - 1) << "batch " << k;
		}

		auto& records = g.context().drawRecords();
		auto& maps = g.context().mapRecords();
		records.clear();
		maps.clear();
		sprite().flush();
		ASSERT_EQ(records.size(), 5u);
		for (std::size_t k = 0; k < 4; ++k)
			EXPECT_EQ(records[k].call.count, 8192u * 6) << k;
		EXPECT_EQ(records[4].call.count, 7232u * 6);
		for (const auto& r : records)
			EXPECT_EQ(r.call.baseVertex, 0) << "every batch fills the vertex ring: it starts over";

		std::vector<gpu::MapMode> vertexMaps;
		// Other buffers are mapped during a flush too, so only the vertex buffer's maps are picked
		// out, in order.
		for (const auto& m : maps)
			if (m.buffer == sprite().gpuVertexBuffer().get())
				vertexMaps.push_back(m.mode);
		using gpu::MapMode;
		// The first batch goes into the unused ring without discarding. Each later one finds no
		// room behind the batch before it and asks for fresh storage, so vertices that earlier
		// draws may still be reading are not overwritten.
		EXPECT_EQ(vertexMaps, (std::vector<MapMode>{ MapMode::WriteNoOverwrite, MapMode::WriteDiscard, MapMode::WriteDiscard, MapMode::WriteDiscard, MapMode::WriteDiscard }));
		// 40000 rectangles at six indices each.
		EXPECT_EQ(sprite().gpuIndexCursor(), 240000u) << "the index ring holds all five batches";
	}

	// Vertices and indices have separate rings with separate cursors, which move on from one flush
	// to the next. One ring can start over while the other continues.
	TEST_F(SpriteTest, RingsRunOnAcrossFramesAndWrapAtTheRightCursor)
	{
		auto quads = [&](int n) {
			for (int i = 0; i < n; ++i)
				sprite().addRect(Square(0, 0), Color());
		};
		// 7500 rectangles take 30000 vertices and 45000 indices.
		quads(7500);
		sprite().flush();
		EXPECT_EQ(sprite().gpuVertexCursor(), 30000u);
		EXPECT_EQ(sprite().gpuIndexCursor(), 45000u);

		auto& records = g.context().drawRecords();
		auto& maps = g.context().mapRecords();
		records.clear();
		maps.clear();
		// Adds 5000 vertices and 7500 indices. Only the vertices run out of room, so the vertex
		// ring must be discarded and the index ring must not: its earlier contents may still be in
		// use by the first draw.
		quads(1250);
		sprite().flush();
		ASSERT_EQ(records.size(), 1u);
		EXPECT_EQ(records[0].call.baseVertex, 0) << "30000 + 5000 vertices do not fit: the ring starts over";
		EXPECT_EQ(records[0].call.start, 45000u) << "the index ring still has room";
		EXPECT_EQ(sprite().gpuVertexCursor(), 5000u);
		for (const auto& m : maps)
		{
			if (m.buffer == sprite().gpuVertexBuffer().get())
			{
				EXPECT_EQ(m.mode, gpu::MapMode::WriteDiscard);
			}
			if (m.buffer == sprite().gpuIndexBuffer().get())
			{
				EXPECT_EQ(m.mode, gpu::MapMode::WriteNoOverwrite);
			}
		}
		// The 8 vertices written at the ring's start are the first quad's.
		const auto* written = reinterpret_cast<const SpriteVertex*>(sprite().gpuVertexBuffer()->shadow.data());
		// Corners are stored top left, top right, bottom left, bottom right, so element 3 of the
		// unit square at the origin is (1, 1).
		EXPECT_EQ(written[3].pos, (Float2{ 1, 1 }));
	}

	// While a user's pixel shader is active, shapes queue no mode of their own, because a mode
	// command would replace that shader.
	TEST_F(SpriteTest, UserShaderSuppressesModesUntilReset)
	{
		const Texture font = MakeTexture(TextureFormat::A8_Unorm);
		const PixelShader custom = TovelEngine::GetShader()->getPixelShader(u"Shape");
		EXPECT_TRUE(sprite().setCustomPixelShader(custom));
		EXPECT_FALSE(sprite().setCustomPixelShader(custom)) << "ignored while active";
		sprite().addTexturedRect(font, Square(0, 0), FloatRect{ 0, 0, 1, 1 }, Color());
		sprite().addRect(Square(1, 0), Color());
		// The glyph and the plain rectangle even share one Draw: without mode changes nothing
		// separates them, and the texture stays bound.
		EXPECT_EQ(frameTypes(), (std::vector<Type>{ Type::CustomPixelShader, Type::Texture, Type::Draw }));
		sprite().resetCustomPixelShader();
		sprite().addTexturedRect(font, Square(2, 0), FloatRect{ 0, 0, 1, 1 }, Color());
		const auto& c = sprite().commands();
		// Three commands from above, then the end of the user's shader, the Font mode and a Draw.
		// The texture is not queued again, as it is still bound.
		ASSERT_EQ(c.size(), PrefixSize + 6);
		EXPECT_EQ(c[PrefixSize + 3].type, Type::ShaderMode);
		EXPECT_EQ(c[PrefixSize + 3].payload[0], uint32(SpriteShaderMode::CustomEnded));
		EXPECT_EQ(c[PrefixSize + 4].payload[0], uint32(SpriteShaderMode::Font));

		auto& records = g.context().drawRecords();
		records.clear();
		sprite().flush();
		ASSERT_EQ(records.size(), 2u);
		EXPECT_EQ(records[0].pixelShader, pixelShader(u"Shape")) << "the user's shader";
		EXPECT_EQ(records[1].pixelShader, pixelShader(u"Font"));
		EXPECT_TRUE(sprite().setCustomPixelShader(custom)) << "the next frame takes a user shader again";
	}

	// With a 2D stencil mode set, each kind of shape needs the stencil variant of its shader.
	// Changing the state switches the shader at once, not at the next shape.
	TEST_F(SpriteTest, StencilModeSelectsTheStencilShaders)
	{
		// The 2D stencil mode sits in the high nibble of the stencil word.
		const DepthStencilState stencil(DepthState(DepthState::None), StencilState(0x10, 0));
		sprite().addRect(Square(0, 0), Color());
		sprite().setDepthStencilState(stencil);
		EXPECT_EQ(frameTypes(), (std::vector<Type>{ Type::ShaderMode, Type::Draw, Type::DepthStencilState, Type::ShaderMode }));
		sprite().addRect(Square(1, 0), Color());
		// The texture is a temporary that is gone after this statement; the sprite's own hold on
		// it keeps it usable until the flush.
		sprite().addTexturedRect(MakeTexture(TextureFormat::A8_Unorm), Square(2, 0), FloatRect{ 0, 0, 1, 1 }, Color());
		sprite().addCircle(Float2{ 8, 8 }, 4, 0, Color());

		auto& records = g.context().drawRecords();
		records.clear();
		sprite().flush();
		// The glyph and the disc end up with the same shader but stay separate draws, because they
		// use different textures.
		ASSERT_EQ(records.size(), 4u);
		EXPECT_EQ(records[0].pixelShader, pixelShader(u"Shape"));
		EXPECT_EQ(records[1].pixelShader, pixelShader(u"ShapeStencil"));
		EXPECT_EQ(records[2].pixelShader, pixelShader(u"SpriteStencil")) << "glyphs too";
		EXPECT_EQ(records[3].pixelShader, pixelShader(u"SpriteStencil"));
	}

	// needsOwnTarget() describes the queued frame: it is true when the drawing depends on more
	// than the target's colour, such as its alpha, depth or stencil, or on a user's shader whose
	// needs cannot be known.
	TEST_F(SpriteTest, WhatABatchNeedsOfItsTargetBesidesColour)
	{
		// src DEST_ALPHA or INV_DEST_ALPHA, dest INV_SRC_ALPHA, add; alpha: one, INV_SRC_ALPHA, add.
		const auto blendWith = [](uint32 src) { return BlendState(1 | (src << 3) | (6u << 8) | (1u << 13) | (2u << 19) | (6u << 24) | (1u << 29), 0); };
		const PixelShader custom = TovelEngine::GetShader()->getPixelShader(u"Shape");
		struct Case
		{
			const char* what;
			std::function<void()> set;
			bool needs;
		};
		// Cases are applied to one sprite in turn, so each relies on the loop below to restore the
		// defaults. The preset case queues a rectangle under each preset, so all of them count
		// towards one answer.
		const Case cases[] = {
			{ "the default state", [] {}, false },
			{ "blend presets", [&] {
				 for (const auto preset : { BlendState::Opaque, BlendState::Additive, BlendState::Subtractive, BlendState::Multiplicative,
						  BlendState::Multiplicative2X })
				 {
					 sprite().setBlendState(preset);
					 sprite().addRect(Square(0, 0), Color());
				 }
			 }, false },
			{ "culling", [&] { sprite().setRasterizerState(RasterizerState::SolidCullBack); }, false },
			{ "blending with the target's alpha", [&] { sprite().setBlendState(blendWith(7)); }, true },
			{ "blending with its inverse", [&] { sprite().setBlendState(blendWith(8)); }, true },
			{ "a stencil", [&] { sprite().setDepthStencilState(DepthStencilState(DepthState::None, StencilState::Increment)); }, true },
			{ "a depth test", [&] { sprite().setDepthStencilState(DepthStencilState(DepthState::TestWrite, StencilState::Off)); }, true },
			{ "a user's pixel shader", [&] { sprite().setCustomPixelShader(custom); }, true },
		};
		for (const Case& c : cases)
		{
			c.set();
			sprite().addRect(Square(1, 0), Color());
			EXPECT_EQ(sprite().needsOwnTarget(), c.needs) << c.what;
			// Back to the default state, which the next frame's commands begin with.
			sprite().resetCustomPixelShader();
			sprite().setBlendState(BlendState::AlphaBlend);
			sprite().setRasterizerState(RasterizerState::SolidCullNone);
			sprite().setDepthStencilState(DepthStencilState::Default2D);
			sprite().flush();
			// The answer must not stick: the flush starts a new frame, which has to be judged
			// afresh.
			EXPECT_FALSE(sprite().needsOwnTarget()) << c.what << ", the frame after";
		}
	}

	// The scale is the factor by which the transform enlarges lengths. The offset of (5, 5) in the
	// second case and the turn by 45 degrees in the third must not affect it.
	TEST_F(SpriteTest, TransformScaleAndTheProjectionSent)
	{
		const float c = std::cos(std::numbers::pi_v<float> / 4), s = std::sin(std::numbers::pi_v<float> / 4);
		struct Case { Mat3x2 m; float scale; };
		const Case cases[] = {
			{ Mat3x2::Identity(), 1.0f },
			{ Mat3x2{ 2, 0, 0, 2, 5, 5 }, 2.0f },
			{ Mat3x2{ c, s, -s, c, 0, 0 }, 1.0f },
		};
		for (const Case& k : cases)
		{
			sprite().setTransform(k.m);
			EXPECT_NEAR(sprite().getTransformScale(), k.scale, 1e-6);
		}

		// (0, 0) reaches the top-left corner of the 64 x 48 target and (64, 48) the bottom-right one.
		sprite().setTransform(Mat3x2::Translate(32, 0));
		sprite().addRect(Square(0, 0), Color());
		sprite().flush();
		const auto& records = g.context().state().vsConstantBuffers[0];
		ASSERT_NE(records, nullptr);
		// The shadow holds the bytes uploaded for the vertex shader: two rows of four floats that
		// combine transform and projection, then the colour values from index 8.
		const float* row = reinterpret_cast<const float*>(records->shadow.data());
		EXPECT_FLOAT_EQ(row[0], 2.0f / 64);
		// Pixel x maps to x * 2 / 64 - 1, and the translation adds 32 * 2 / 64 = 1, which gives 0.
		EXPECT_FLOAT_EQ(row[2], 0.0f) << "32 px right of the left edge is the middle";
		// Negative because pixel rows count downwards while clip space points up; with the offset
		// of 1 in row[6], y = 0 becomes 1 and y = 48 becomes -1.
		EXPECT_FLOAT_EQ(row[5], -2.0f / 48);
		EXPECT_FLOAT_EQ(row[6], 1.0f);
		EXPECT_FLOAT_EQ(row[8], 1.0f) << "the colour block";
	}

	// Frames with setters but no shapes draw nothing, yet their settings must last. They are
	// folded into what the next frame starts with, so a program that sets state for many frames
	// without drawing does not pile up commands.
	TEST_F(SpriteTest, EmptyFramesKeepTheirSettersWithoutGrowing)
	{
		sprite().setBlendState(BlendState::Additive);
		sprite().flush();
		EXPECT_EQ(sprite().commands()[2].payload[0], BlendState(BlendState::Additive).word) << "carried into the next frame";
		EXPECT_EQ(g.context().drawRecords().size(), 0u);

		ConstantBufferBase buffer;
		ASSERT_TRUE(buffer.setSize(16));
		alignas(16) const float data[4] = { 1, 2, 3, 4 };
		const PixelShader custom = TovelEngine::GetShader()->getPixelShader(u"Shape");
		std::size_t size = 0;
		for (int frame = 0; frame < 50; ++frame)
		{
			// Alternates the value so that a real change is queued each time; a repeated value
			// would add nothing and hide any growth.
			sprite().setBlendState(frame % 2 ? BlendState::Opaque : BlendState::Additive);
			sprite().setCustomPixelShader(custom);
			sprite().setConstantBuffer(ShaderStage::Pixel, 0, buffer, data, 1);
			sprite().setConstantBuffer(ShaderStage::Pixel, 0, buffer, data, 1);
			sprite().flush();
			// Measured after frame 1, when both blend states have been through once and the shader
			// and the constants are carried over. The size after frame 49 must be the same.
			if (frame == 1)
				size = sprite().commands().size();
		}
		EXPECT_EQ(sprite().commands().size(), size);
		EXPECT_EQ(sprite().constantPoolSize(), 1u) << "only the last upload of a binding is kept";
		EXPECT_EQ(sprite().shaderMode(), SpriteShaderMode::Custom) << "the user's shader stays active";

		// What carried over still reaches the device when something is drawn.
		auto& maps = g.context().mapRecords();
		maps.clear();
		sprite().addRect(Square(0, 0), Color());
		// The list was not cleared, so the count of one below also shows that none of the empty
		// frames drew.
		auto& records = g.context().drawRecords();
		sprite().flush();
		ASSERT_EQ(records.size(), 1u);
		EXPECT_EQ(records[0].pixelShader, pixelShader(u"Shape"));
		EXPECT_EQ(g.context().state().psConstantBuffers[0], buffer.getBuffer());
		EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(buffer.getBuffer()->shadow.data())[3], 4.0f);
	}

	// Uploads are counted in float4 units of 16 bytes. One from an unaligned address or with too
	// many units is dropped without queueing a command.
	TEST_F(SpriteTest, ConstantBufferUploadsNeedAlignedDataWithinTheLimit)
	{
		ConstantBufferBase buffer;
		ASSERT_TRUE(buffer.setSize(32));
		// Static storage keeps these 65552 bytes off the stack. Starting at data + 1 is off by
		// four bytes, and 4097 units is one more than a constant buffer may hold.
		alignas(16) static float data[4 * 4097] = { 5, 6, 7, 8, 9 };
		const std::size_t before = sprite().commands().size();
		sprite().setConstantBuffer(ShaderStage::Pixel, 2, buffer, data + 1, 2);
		sprite().setConstantBuffer(ShaderStage::Pixel, 2, buffer, data, 4097);
		EXPECT_EQ(sprite().commands().size(), before);
		sprite().setConstantBuffer(ShaderStage::Pixel, 2, buffer, data, 1);
		sprite().setConstantBuffer(ShaderStage::Pixel, 2, buffer, data, 2);
		ASSERT_EQ(sprite().commands().size(), before + 2);
		// The first upload takes one unit of the frame's constant pool, so the second starts at
		// unit 1 and is two units long.
		EXPECT_EQ(last().payload[2], 1u) << "offset in float4";
		EXPECT_EQ(last().payload[3], 2u);

		sprite().addRect(Square(0, 0), Color());
		sprite().flush();
		EXPECT_EQ(g.context().state().psConstantBuffers[2], buffer.getBuffer());
		// Float 4 begins the second unit, which only the longer, later upload contains: the last
		// one queued for a binding is what the shader sees.
		EXPECT_FLOAT_EQ(reinterpret_cast<const float*>(buffer.getBuffer()->shadow.data())[4], 9.0f);
	}

	// Refused shapes leave no trace in the queue, and each kind of refusal is logged once, however
	// often it happens.
	TEST_F(SpriteTest, ShapesTooLargeForABatchOrWithBadIndicesAreRefused)
	{
		test::LogFile log;
		ASSERT_TRUE(log.ok);
		std::vector<Vec2> many(40000, Vec2{ 1, 1 });
		std::vector<uint16> indices = { 0, 1, 2 };
		// 40000 vertices exceed the 32768 of a batch, though the three indices are harmless. The
		// second call repeats it to show that the message is not written again.
		sprite().addPolygon(many, none, indices, Color());
		sprite().addPolygon(many, none, indices, Color());
		EXPECT_TRUE(sprite().isEmpty());
		EXPECT_EQ(log.count(u"1 回の描画に使える頂点数（32768）またはインデックス数（262144）を超える図形は描画されません。"), 1u);

		const std::vector<Vec2> triangle = { { 0, 0 }, { 1, 0 }, { 0, 1 } };
		// Three vertices allow indices 0 to 2, so 3 is refused; the mesh below has two vertices
		// and fails on index 2. Both count as the same kind of error and share one message.
		sprite().addPolygon(triangle, none, { 0, 1, 3 }, Color());
		SpriteMesh mesh{ { SpriteVertex{}, SpriteVertex{} }, { 0, 1, 2 } };
		sprite().addMesh(none, mesh, none, none);
		EXPECT_TRUE(sprite().isEmpty());
		EXPECT_EQ(log.count(u"頂点数を超えるインデックスを含む図形は描画されません。"), 1u);

		// An index past the drawn range does not matter.
		sprite().addMesh(none, mesh, 0, 2, none, none);
		// Indices 0 and 1 are within the two vertices, so they are taken. The position is 2
		// because the refused shapes above wrote nothing.
		EXPECT_EQ(sprite().indexWritePos(), 2u);
	}

	// 32 meshes of 32768 vertices reach the frame's limit of 1048576 exactly.
	TEST_F(SpriteTest, FrameVertexLimitDropsShapesSilently)
	{
		for (int i = 0; i < 32; ++i)
		{
			SpriteMesh mesh;
			mesh.vertices.resize(32768);
			// Few indices are enough: the limit under test counts vertices, used or not.
			mesh.indices = { 0, 1, 2 };
			sprite().addMesh(none, mesh, none, none);
		}
		EXPECT_EQ(sprite().vertexWritePos(), 1048576u);
		// Needs four more vertices than the frame has left, so it is dropped whole and the write
		// position stays.
		sprite().addRect(Square(0, 0), Color());
		EXPECT_EQ(sprite().vertexWritePos(), 1048576u);
		sprite().flush();
		// Each mesh fills a batch and gives one draw; a 33rd would be the dropped rectangle.
		EXPECT_EQ(g.context().drawRecords().size(), 32u);
	}

	// A 16 x 16 picture whose texels are transparent (but coloured) outside columns 4..9 and rows 2..13.
	Image MarginPicture()
	{
		Image image(16, 16);
		// Alpha runs from 140 at column 4 to 190 at column 9, so every texel of the block is
		// visible.
		for (uint32 y = 0; y < 16; ++y)
			for (uint32 x = 0; x < 16; ++x)
				image[y][x] = (x >= 4 && x <= 9 && y >= 2 && y <= 13) ? Color(200, 50, 50, uint8(100 + x * 10)) : Color(10, 200, 90, 0);
		return image;
	}

	// A textured rectangle is cut down to the part where visible texels can show, in position and
	// texture coordinates alike, so the picture stays in place.
	TEST_F(SpriteTest, TexturedRectanglesLeaveOutTransparentMargins)
	{
		const Texture texture(MarginPicture());
		// Returns a copy of the vertices that one call added, found by the write position before
		// and after it. The result is empty if the call drew nothing.
		const auto drawn = [&](const FloatRect& uv) {
			const uint32 first = sprite().vertexWritePos();
			sprite().addTexturedRect(texture, FloatRect{ 0, 0, 32, 32 }, uv, Color());
			return std::vector<SpriteVertex>(sprite().vertices() + first, sprite().vertices() + sprite().vertexWritePos());
		};
		// Filtering reads texels from half a texel before them: columns 4..9 show over u (4 - 0.5625) / 16 to
		// (9 + 1.5625) / 16, rows 2..13 over v (2 - 0.5625) / 16 to (13 + 1.5625) / 16.
		std::vector<SpriteVertex> v = drawn(FloatRect{ 0, 0, 1, 1 });
		ASSERT_EQ(v.size(), 4u);
		// The 16 texels cover 32 units, two for each: the left edge is (4 - 0.5625) * 2 = 6.875
		// and the right one (9 + 1.5625) * 2 = 21.125.
		EXPECT_FLOAT_EQ(v[0].pos.x, 6.875f);
		EXPECT_FLOAT_EQ(v[0].pos.y, 2.875f);
		EXPECT_FLOAT_EQ(v[3].pos.x, 21.125f);
		EXPECT_FLOAT_EQ(v[3].pos.y, 29.125f);
		EXPECT_FLOAT_EQ(v[0].tex.x, 0.21484375f);
		EXPECT_FLOAT_EQ(v[3].tex.y, 0.91015625f);
		// Mirrored: the same texels, at the mirrored place.
		v = drawn(FloatRect{ 1, 0, 0, 1 });
		ASSERT_EQ(v.size(), 4u);
		// Mirroring swaps the margins: 32 - 21.125 = 10.875 on the left and 32 - 6.875 = 25.125 on
		// the right. The left corner now reads the block's far side, 10.5625 / 16.
		EXPECT_FLOAT_EQ(v[0].pos.x, 10.875f);
		EXPECT_FLOAT_EQ(v[3].pos.x, 25.125f);
		EXPECT_FLOAT_EQ(v[0].tex.x, 0.66015625f);
		// Nothing of the visible texels in the region: nothing is drawn.
		EXPECT_TRUE(drawn(FloatRect{ 0, 0, 0.2f, 1 }).empty());
		// Coordinates beyond the picture repeat it: the rectangle stays whole.
		v = drawn(FloatRect{ 0, 0, 2, 1 });
		ASSERT_EQ(v.size(), 4u);
		EXPECT_EQ(v[0].pos.x, 0.0f);
		EXPECT_EQ(v[3].pos.x, 32.0f);
		// Only u goes past the picture, so only the width stays whole. The rows are still trimmed.
		EXPECT_FLOAT_EQ(v[0].pos.y, 2.875f);
	}

	// Trimming is allowed only where a texel with alpha 0 changes nothing. Each case sets one
	// condition under which it might, and the rectangle must keep its full width.
	TEST_F(SpriteTest, RectanglesStayWholeWhereTransparentTexelsCouldShow)
	{
		const Texture texture(MarginPicture());
		const Texture mipped(MarginPicture(), TextureDesc::Mipped);
		Image edge = MarginPicture();
		// One opaque texel at row 8, column 0 extends the visible columns to the picture's left
		// edge, where filtering can reach beyond the picture.
		edge[8][0] = Color(255, 255, 255, 255);
		const Texture touchingTheEdge(edge);
		const PixelShader custom = TovelEngine::GetShader()->getPixelShader(u"Shape");
		struct Case
		{
			const char* name;
			std::function<void()> set;
			const Texture* texture;
		};
		// Opaque and multiplicative blending use the colour whatever the alpha. Wireframe draws
		// the outline itself, and depth and stencil are written by transparent pixels too.
		// Anisotropic filtering and smaller mip levels gather texels from further away, and a
		// user's shader may do anything with them.
		const Case cases[] = {
			{ "opaque", [&] { sprite().setBlendState(BlendState::Opaque); }, &texture },
			{ "multiplicative", [&] { sprite().setBlendState(BlendState::Multiplicative); }, &texture },
			{ "wireframe", [&] { sprite().setRasterizerState(RasterizerState::WireframeCullNone); }, &texture },
			{ "stencil", [&] { sprite().setDepthStencilState(DepthStencilState(DepthState(DepthState::None), StencilState(StencilState::Replace))); }, &texture },
			{ "depth write", [&] { sprite().setDepthStencilState(DepthStencilState(DepthState(DepthState::TestWrite), StencilState(StencilState::Off))); }, &texture },
			{ "anisotropic", [&] { sprite().setSamplerState(0, SamplerState::ClampAnisotropic); }, &texture },
			{ "point", [&] { sprite().setSamplerState(0, SamplerState::ClampPoint); }, &texture },
			{ "custom shader", [&] { sprite().setCustomPixelShader(custom); }, &texture },
			{ "mipped", [] {}, &mipped },
			{ "touching the edge", [] {}, &touchingTheEdge },
		};
		for (const Case& c : cases)
		{
			// Every case starts from the defaults, so that only its own setting can keep the
			// rectangle whole. The user's shader is ended by a separate call.
			RenderState2D::Default().apply(sprite());
			sprite().resetCustomPixelShader();
			c.set();
			const uint32 first = sprite().vertexWritePos();
			sprite().addTexturedRect(*c.texture, FloatRect{ 0, 0, 32, 32 }, FloatRect{ 0, 0, 1, 1 }, Color());
			ASSERT_EQ(sprite().vertexWritePos(), first + 4) << c.name;
			const SpriteVertex* v = sprite().vertices() + first;
			EXPECT_EQ(v[0].pos.x, 0.0f) << c.name;
			EXPECT_EQ(v[3].pos.x, 32.0f) << c.name;
		}
		// Still trimmed after them, and with additive blending; the edge only keeps its own axis whole.
		RenderState2D::Default().apply(sprite());
		sprite().resetCustomPixelShader();
		// In all three blends the source is weighted by its alpha, so texels with alpha 0 leave
		// the target as it was and the margin can go.
		for (const BlendState blend : { BlendState(BlendState::AlphaBlend), BlendState(BlendState::Additive), BlendState(BlendState::Subtractive) })
		{
			sprite().setBlendState(blend);
			const uint32 first = sprite().vertexWritePos();
			sprite().addTexturedRect(texture, FloatRect{ 0, 0, 32, 32 }, FloatRect{ 0, 0, 1, 1 }, Color());
			EXPECT_FLOAT_EQ(sprite().vertices()[first].pos.x, 6.875f) << blend.word;
		}
		const uint32 first = sprite().vertexWritePos();
		sprite().addTexturedRect(touchingTheEdge, FloatRect{ 0, 0, 32, 32 }, FloatRect{ 0, 0, 1, 1 }, Color());
		// The left side stays at 0 because of the opaque texel in column 0, while the top is still
		// cut to (2 - 0.5625) * 2 = 2.875.
		EXPECT_EQ(sprite().vertices()[first].pos.x, 0.0f);
		EXPECT_FLOAT_EQ(sprite().vertices()[first].pos.y, 2.875f);
	}
}
