/*
 * Runs small HLSL shaders on the GL device and judges them by the pixels they leave. Sources are
 * written to a temporary folder, loaded as shader objects, checked for being non-empty and then
 * drawn with. Two tests go through the engine's sprite renderer and post effect, where the
 * fixture's frame() does the drawing and its pixels and at() give the result. The third drives the
 * device context directly, with its own buffers and render target. For a post effect the order is
 * begin, any constants, the frame, then end.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <fstream>
#include <functional>
#include "GLTestSupport.hpp"
#include <Engine/Graphics/CShaderD3D11.hpp>
#include <Engine/Graphics/ITovelInputLayout.hpp>
#include <Engine/Graphics/ITovelPostEffect.hpp>
#include <Engine/Graphics/ITovelSprite.hpp>
#include <Engine/Graphics/InputLayout.hpp>
#include <Engine/Graphics/Shader.hpp>
#include <Engine/Graphics/Sprite.hpp>
#include <Engine/Graphics/TexturedQuad.hpp>

namespace tvl
{
	namespace
	{
		// The 2D renderer's custom shader: what it samples, tinted by the vertex colour, inverted. Its inputs come in
		// another order than the vertex program writes them.
		const char* const Invert2DHlsl = R"(Texture2D tex : register(t0);
SamplerState smp : register(s0);
float4 PS(float4 color : COLOR0, float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET
{
	const float4 c = tex.Sample(smp, uv) * color;
	return float4(1 - c.rgb, c.a);
}
)";
		const char* const Invert2DGlsl = R"(#version 450 core
layout(location = 0) in vec2 vTexcoord;
layout(location = 1) in vec4 vColor;
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform sampler2D t0;
void main()
{
	const vec4 c = texture(t0, vTexcoord) * vColor;
	oColor = vec4(1.0 - c.rgb, c.a);
}
)";
		// A post effect: the finished frame at the pass's texture coordinates, inverted.
		const char* const InvertPostHlsl = R"(Texture2D frame : register(t0);
SamplerState smp : register(s0);
float4 PS(float4 position : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET
{
	return float4(1 - frame.Sample(smp, uv).rgb, 1);
}
)";
		const char* const InvertPostGlsl = R"(#version 450 core
layout(location = 0) in vec2 vTexcoord;
layout(location = 0) out vec4 oColor;
layout(binding = 0) uniform sampler2D t0;
void main()
{
	oColor = vec4(1.0 - texture(t0, vTexcoord).rgb, 1.0);
}
)";

		// Compares four bytes at a time, so a pixel counts once however many of its channels
		// differ: {1,2,3,4} against {9,9,3,4} gives 1.
		int32 DifferingPixels(const std::vector<uint8>& a, const std::vector<uint8>& b)
		{
			// Pictures of unequal size give -1, which fails a comparison with 0 just as a real
			// difference does.
			if (a.size() != b.size())
				return -1;
			int32 differing = 0;
			for (std::size_t i = 0; i + 4 <= a.size() && i + 4 <= b.size(); i += 4)
				differing += std::memcmp(&a[i], &b[i], 4) != 0;
			return differing;
		}

		// Reads the whole file as bytes. A file that cannot be opened gives an empty string, not
		// an error.
		std::string EngineProgram(const std::string& name)
		{
			std::ifstream in(std::string(TOVEL_TEST_BIN_DIR) + "/engine/shaders/gl/" + name, std::ios::binary);
			return std::string(std::istreambuf_iterator<char>(in), {});
		}
	}

	// HLSL shaders on the software GL device, read back from the 64 x 48 back buffer.
	using ShaderGLTest = test::FrameReadBackTest;

	// The HLSL shader and the same shader in GLSL see the same texture coordinates, colour and texture.
	TEST_F(ShaderGLTest, HlslPixelShadersDrawTheSamePixelsAsTheirGlslTwins)
	{
		test::TempFolder folder;
		folder.write("invert2d.hlsl", Invert2DHlsl);
		folder.write("invert2d.ps", Invert2DGlsl);
		folder.write("invertpost.hlsl", InvertPostHlsl);
		folder.write("invertpost.ps", InvertPostGlsl);
		// Rows of two RGBA texels, 8 bytes a row: red and green on top, blue and white below.
		const uint8 texels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255 };
		const Texture texture(2, 2, texels, sizeof(texels), 8, TextureFormat::R8G8B8A8_Unorm);
		ITovelSprite& sprite = *TovelEngine::GetSprite();
		ITovelPostEffect& post = *TovelEngine::GetPostEffect();
		// The same two rectangles as in the custom shader's case, drawn here without one, because
		// the post effect does the inverting.
		const auto scene = [&] {
			sprite.setSamplerState(0, SamplerState::ClampPoint);
			Rect{ 8, 8, 16, 16 }(texture).draw(Color(255, 128, 64));
			Rect{ 40, 8, 8, 8 }.draw(Color(0, 0, 255));
		};
		struct Case
		{
			const char* what;
			const char* hlsl;
			const char* glsl;
			std::function<void(const PixelShader&)> draw;
			Point probe;
			Color expected;
			// Outside the drawings: the clear colour, as the shader left it.
			Color corner;
		};
		// The textured rectangle spans 8 to 24, so a texel covers 8 pixels and (20, 20) falls in
		// the white one. Tinted by (255, 128, 64) and inverted it gives (0, 127, 191). The post
		// effect turns the blue at (44, 12) into (255, 255, 0).
		const Case cases[] = {
			{ "the 2D renderer's custom shader", "invert2d.hlsl", "invert2d.ps",
				[&](const PixelShader& ps) {
					frame([&] {
						sprite.setSamplerState(0, SamplerState::ClampPoint);
						sprite.setCustomPixelShader(ps);
						Rect{ 8, 8, 16, 16 }(texture).draw(Color(255, 128, 64));
						// Reset before the second rectangle, so that the custom shader applies to
						// the textured one alone.
						sprite.resetCustomPixelShader();
						Rect{ 40, 8, 8, 8 }.draw(Color(0, 0, 255));
					});
				},
				// The white texel, tinted and inverted.
				Point{ 20, 20 }, Color(0, 127, 191), Color(11, 22, 33) },
			{ "a post effect", "invertpost.hlsl", "invertpost.ps",
				[&](const PixelShader& ps) {
					// The pass inverts the finished frame, clear colour included, so the corner
					// changes too: 255 - 11 = 244, 255 - 22 = 233, 255 - 33 = 222.
					post.begin(ps);
					frame(scene);
					post.end();
				},
				Point{ 44, 12 }, Color(255, 255, 0), Color(244, 233, 222) },
		};
		for (const Case& c : cases)
		{
			const PixelShader hlsl(folder.path(c.hlsl), true), glsl(folder.path(c.glsl), true);
			ASSERT_FALSE(hlsl.isEmpty()) << c.what;
			ASSERT_FALSE(glsl.isEmpty()) << c.what;
			c.draw(glsl);
			// A copy, because the next draw replaces the fixture's pixels.
			const std::vector<uint8> expected = pixels;
			c.draw(hlsl);
			EXPECT_EQ(DifferingPixels(pixels, expected), 0) << c.what;
			// Two equal but wrong pictures would pass the comparison above, so one pixel is also
			// held against a colour worked out by hand.
			const Color probe = at(c.probe.x, c.probe.y);
			EXPECT_TRUE(Near(probe, c.expected)) << c.what << ": " << int(probe.r) << "," << int(probe.g) << "," << int(probe.b);
			EXPECT_TRUE(Near(at(2, 2), c.corner)) << c.what;
		}
	}

	// Constant buffers in HLSL's packing, a matrix in its default column-major layout and loose globals (the
	// buffer at b0) read what the post effect uploads to their slots.
	TEST_F(ShaderGLTest, ConstantBufferValuesReachHlslShaders)
	{
		test::TempFolder folder;
		// Whatever the layout, the shader has to return 0.25, 0.5, 0.75, 1 from the floats
		// uploaded to its slot.
		struct Case
		{
			const char* what;
			const char* source;
			uint32 slot;
			std::vector<float> data;
		};
		// HLSL packs a, b and c into one 16-byte register at offsets 0, 4 and 12, so four floats
		// in a row fill them. The row vector (1, 0, 0, 0) picks the matrix's first row, which
		// column-major storage spreads over floats 0, 4, 8 and 12. The 9s fill the other places:
		// read row by row, the result would be 0.25, 9, 9, 9 and saturate.
		const Case cases[] = {
			{ "a vector", "cbuffer P : register(b0) { float4 k; };\nfloat4 PS() : SV_Target { return k; }\n", 0,
				{ 0.25f, 0.5f, 0.75f, 1 } },
			{ "a vector packed after a scalar", "cbuffer P : register(b2) { float a; float2 b; float c; };\n"
				"float4 PS() : SV_Target { return float4(a, b, c); }\n", 2, { 0.25f, 0.5f, 0.75f, 1 } },
			{ "a column-major matrix", "cbuffer P : register(b1) { float4x4 m; };\n"
				"float4 PS() : SV_Target { return mul(float4(1, 0, 0, 0), m); }\n", 1,
				{ 0.25f, 9, 9, 9, 0.5f, 9, 9, 9, 0.75f, 9, 9, 9, 1, 9, 9, 9 } },
			{ "globals", "float4 tint;\nfloat4 PS() : SV_Target { return tint; }\n", 0, { 0.25f, 0.5f, 0.75f, 1 } },
		};
		ITovelPostEffect& post = *TovelEngine::GetPostEffect();
		int n = 0;
		for (const Case& c : cases)
		{
			const std::string name = "constants" + std::to_string(n++) + ".hlsl";
			folder.write(name, c.source);
			const PixelShader shader(folder.path(name), true);
			ASSERT_FALSE(shader.isEmpty()) << c.what;
			ConstantBufferBase buffer;
			ASSERT_TRUE(buffer.setSize(uint32(c.data.size() * sizeof(float))));
			// Sized for the longest case, the matrix's 16 floats; shorter cases leave the rest
			// zero.
			alignas(16) float data[16] = {};
			std::copy(c.data.begin(), c.data.end(), data);
			post.begin(shader);
			// The last argument counts vectors of four floats: 1 for a vector, 4 for the matrix.
			post.setConstant(ShaderStage::Pixel, c.slot, buffer, data, uint32(c.data.size() / 4));
			// What the frame shows does not matter, since these shaders do not sample it. The dot
			// sits far from the probe at (5, 5).
			frame([] { Rect{ 60, 44, 1, 1 }.draw(Color(0, 0, 0)); });
			post.end();
			const Color probe = at(5, 5);
			// 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25, hence 64, 128 and 191.
			EXPECT_TRUE(Near(probe, Color(64, 128, 191))) << c.what << ": " << int(probe.r) << "," << int(probe.g) << "," << int(probe.b);
		}
	}

	// An HLSL vertex shader takes the sprite vertices through an input layout made against it (its inputs are found by
	// their semantics), reads the transform at vertex b0 and hands the engine's pixel program its colour.
	TEST_F(ShaderGLTest, HlslVertexShaderDraws)
	{
		test::TempFolder folder;
		folder.write("swap.vs", R"(cbuffer Sprite2D : register(b0) { float4 c0; float4 c1; float4 colorBlock; };
struct VSOut { float4 position : SV_POSITION; float2 uv : TEXCOORD0; float4 color : COLOR0; };
VSOut VS(float2 position : POSITION, float2 uv : TEXCOORD0, float4 color : COLOR0)
{
	VSOut o;
	const float3 p = float3(position, 1);
	o.position = float4(dot(c0.xyz, p), dot(c1.xyz, p), 0, 1);
	o.uv = uv;
	o.color = color.bgra;
	return o;
}
)");
		const VertexShader vs(folder.path("swap.vs"), true);
		ASSERT_FALSE(vs.isEmpty());
		// Offsets 0, 8 and 16 follow the vertex's two floats of position, two floats of uv and
		// four colour bytes. The vertex shader must be loaded first, because the layout is matched
		// to its inputs.
		const InputLayout layout({ { "POSITION", 0, gpu::Format::R32G32_FLOAT, 0, 0, 0, 0 }, { "TEXCOORD", 0, gpu::Format::R32G32_FLOAT, 0, 8, 0, 0 },
									 { "COLOR", 0, gpu::Format::R8G8B8A8_UNORM, 0, 16, 0, 0 } },
			vs);
		ASSERT_FALSE(layout.isEmpty());

		gpu::Device& d = device();
		gpu::Context& c = g->context();
		const std::string shape = EngineProgram("Shape.ps");
		const gpu::ShaderPtr ps = d.CreatePixelShader(shape.data(), shape.size());
		ASSERT_NE(ps, nullptr);
		// One triangle over the 16 x 16 target; the rows map pixels to clip space.
		const SpriteVertex triangle[3] = { { { 0, 0 }, { 0, 0 }, Color(255, 64, 0) }, { { 32, 0 }, { 1, 0 }, Color(255, 64, 0) },
			{ { 0, 32 }, { 0, 1 }, Color(255, 64, 0) } };
		// x / 8 - 1 takes 0 to -1 and 16 to 1; 1 - y / 8 does the same with y turned over. The
		// third row fills colorBlock, which the shader declares but does not read.
		const float rows[12] = { 1 / 8.0f, 0, -1, 0, 0, -1 / 8.0f, 1, 0, 1, 1, 0, 0 };
		const gpu::BufferPtr vertices = d.CreateBuffer({ sizeof(triangle), gpu::Usage::Default, gpu::Bind::VertexBuffer, false }, triangle);
		const gpu::BufferPtr constants = d.CreateBuffer({ sizeof(rows), gpu::Usage::Default, gpu::Bind::ConstantBuffer, false }, rows);
		RenderTarget out;
		ASSERT_TRUE(out.create(d, { 16, 16 }, gpu::Format::R8G8B8A8_UNORM, 1, 0));

		ITovelGraphics& graphics = *TovelEngine::GetGraphics();
		// Opaque blending stores the shader's colour unmixed, and without culling the triangle's
		// winding does not matter.
		graphics.setBlendState(BlendState::Opaque);
		graphics.setRasterizerState(RasterizerState::SolidCullNone);
		graphics.setDepthStencilState(DepthStencilState::Default2D);
		TovelEngine::GetInputLayout()->bind(layout);
		const uint32 stride = sizeof(SpriteVertex), offset = 0;
		c.IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
		c.IASetPrimitiveTopology(4);
		c.OMSetRenderTargets(1, &out.rtv, nullptr);
		c.RSSetViewports(gpu::Viewport{ 0, 0, 16, 16, 0, 1 });
		c.VSSetConstantBuffers(0, 1, &constants);
		c.VSSetShader(TovelEngine::GetShader()->getVertexShaderObject(vs.id()));
		c.PSSetShader(ps);
		c.Draw(3, 0);
		const std::vector<uint8> drawn = test::ReadBack(d, out.texture);
		// 1024 bytes, four for a pixel. Asserted, since the iterator arithmetic below relies on
		// that size.
		ASSERT_EQ(drawn.size(), 16u * 16 * 4);
		// The vertex colour (255, 64, 0) read as bgra is (0, 64, 255). The first and last pixels
		// are opposite corners, so the triangle is seen to reach across the whole target.
		EXPECT_EQ(std::vector<int>(drawn.begin(), drawn.begin() + 3), (std::vector<int>{ 0, 64, 255 })) << "the colour's channels swapped";
		EXPECT_EQ(std::vector<int>(drawn.end() - 4, drawn.end() - 1), (std::vector<int>{ 0, 64, 255 }));
	}
}
