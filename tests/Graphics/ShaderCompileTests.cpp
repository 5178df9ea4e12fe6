/*
 * Tests how shader source becomes shader objects, from the first load of the compiler module to
 * the reuse of what was made. Most tests bring up the engine on the recording back-end, write
 * shader files into a temporary folder, and make shaders from them through the same classes a
 * program would use. What happened is then read from the engine's log, the compiler's run counter
 * and the identity of device objects. Reuse has two levels, compiled programs and device objects,
 * and each has its own bound. The last test drives the program cache directly, without an engine.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include "GraphicsTestSupport.hpp"
#include "support/EngineLog.hpp"
#include "support/Libraries.hpp"
#include "support/TestSupport.hpp"
#include <Engine/Graphics/CShaderD3D11.hpp>
#include <Engine/Graphics/CompiledShaderCache.hpp>
#include <Engine/Graphics/Shader.hpp>
#include <Platform/Library/SharedLibrary.hpp>

namespace tvl
{
	namespace
	{
		const char* const InvertPS = R"(Texture2D tex : register(t0);
SamplerState smp : register(s0);
float4 PS(float4 position : SV_POSITION, float2 uv : TEXCOORD0, float4 color : COLOR0) : SV_TARGET
{
	const float4 c = tex.Sample(smp, uv) * color;
	return float4(1 - c.rgb, c.a);
}
)";

		// c0 and c1 are the two rows of a 2D transform applied to (x, y, 1); the output colour has
		// red and blue swapped.
		const char* const SwapVS = R"(cbuffer Sprite2D : register(b0) { float4 c0; float4 c1; float4 colorBlock; };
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
)";

		std::size_t Count(const std::vector<std::string>& lines, const std::string& line)
		{
			return std::size_t(std::count(lines.begin(), lines.end(), line));
		}

		// The log keeps its text XML-escaped, so expected lines with quotes or a path must be
		// escaped the same way before they are compared.
		std::string Escaped(const std::string& text)
		{
			return Unicode::ToUTF8(Unicode::FromUTF8(text).xmlEscaped());
		}

		// Looked up at each call and not stored, because the tests bring up engines of their own.
		CShaderD3D11& Shaders()
		{
			return *static_cast<CShaderD3D11*>(TovelEngine::GetShader());
		}

		class ShaderCompileTest : public ::testing::Test
		{
		protected:
			test::GraphicsEngine g{ test::RecordingFactory() };
			test::TempFolder folder;
		};
	}

	// The compiler is a module loaded with the first compile: start-up does not load it, and its load is logged once.
	TEST(ShaderCompilerModuleTest, HlslFilesCompileWithTheModuleLoadedAtTheFirstCompile)
	{
		// A loaded library belongs to the whole process, so an earlier test that compiled
		// something would make the start-up check below meaningless.
		if (test::LibraryLoaded("libtovel_shader"))
			GTEST_SKIP() << "the shader module is already loaded (each test runs in a process of its own under ctest)";
		test::GraphicsEngine g{ test::RecordingFactory() };
		ASSERT_TRUE(g.ok);
		EXPECT_FALSE(test::LibraryLoaded("libtovel_shader")) << "start-up does not load it";
		test::TempFolder folder;
		folder.write("invert.ps", InvertPS);
		folder.write("swap.vs", SwapVS);
		test::EngineLog log;
		const PixelShader ps(folder.path("invert.ps"), false);
		const VertexShader vs(folder.path("swap.vs"), false);
		ASSERT_FALSE(ps.isEmpty());
		ASSERT_FALSE(vs.isEmpty());
		EXPECT_TRUE(test::LibraryLoaded("libtovel_shader"));
		// Two shaders were compiled but the load is logged once, so the second compile used the
		// module already loaded.
		EXPECT_EQ(Count(log.lines(), "info: d3dcompiler_47.dll をロードしました。"), 1u);
		const MemoryReader& code = Shaders().getVertexShaderBinary(vs.id())->bytecode;
		// The program kept for HLSL source is GLSL text, which is why its bytes can be read as a
		// string.
		EXPECT_TRUE(std::string(reinterpret_cast<const char*>(code.data()), std::size_t(code.size())).starts_with("#version 450\n"));
	}

	TEST_F(ShaderCompileTest, AFileThatDoesNotCompileLogsTheCompilersLinesAndStaysEmpty)
	{
		ASSERT_TRUE(g.ok);
		folder.write("bad.ps", "float4 PS() : SV_Target\n{\n\tfloat4 c = 1\n\treturn c;\n}\n");
		struct Case
		{
			std::string file;
			std::string line;
		};
		const Case cases[] = {
			{ folder.native("bad.ps"), folder.native("bad.ps") + ":4: error: ';' : Expected" },
			{ folder.native("missing.ps"), folder.native("missing.ps") + ": error: cannot open the file" },
		};
		for (const Case& c : cases)
		{
			test::EngineLog log;
			MemoryReader out;
			EXPECT_FALSE(CompileShader(Unicode::FromUTF8(c.file), out, true, CShaderD3D11::DefaultCompileFlags)) << c.file;
			EXPECT_FALSE(out.isOpened()) << c.file;
			const std::vector<std::string> lines = log.linesFrom("CompileShader()");
			// The first line names the file and the second is the compiler's own message. More may
			// follow, and the assertion guards the two indexed reads.
			ASSERT_GE(lines.size(), 2u) << c.file;
			EXPECT_EQ(lines[0], Escaped("fail: CompileShader() シェーダファイル \"" + c.file + "\" のコンパイルに失敗しました。"));
			EXPECT_EQ(lines[1], "fail: " + Escaped(c.line));
		}
		EXPECT_TRUE(PixelShader(folder.path("bad.ps"), false).isEmpty());
	}

	// Without the module, or with a library that is not the compiler, start-up and compiles say so, and shader
	// source gives empty shaders.
	TEST(ShaderCompilerAbsentTest, ShaderSourceGivesEmptyShadersAndTheLogSaysWhy)
	{
		test::TempFolder folder;
		folder.write("invert.ps", InvertPS);
		folder.write("swap.vs", SwapVS);
		const std::string notFound = "info: engine/dll/D3D/d3dcompiler_47.dll が見つかりませんでした。";
		const std::string noEntry = "error: D3DCompileFromFile() が見つかりませんでした。";
		const std::string cannot = "error: d3dcompiler_47.dll をロードしていないので、シェーダをコンパイルできません。";
		struct Case
		{
			const char* library;
			std::vector<std::string> atStart, atFirstCompile;
		};
		// The first library does not exist, which start-up already reports. The second loads, so
		// start-up is silent, but it lacks the entry point, and that comes out only at the first
		// compile.
		const Case cases[] = {
			{ "engine/dll/shader/missing.so", { notFound }, { cannot } },
			{ "libz.so.1", {}, { noEntry, cannot } },
		};
		for (const Case& c : cases)
		{
			// Set before the engine is brought up, since start-up already looks for the module.
			platform::OverrideLibrary(platform::ShaderModuleName, c.library);
			TovelEngine engine;
			test::EngineLog log;
			auto* graphics = static_cast<CD3D11*>(TovelEngine::GetGraphics());
			graphics->setBackendFactory(test::RecordingFactory());
			WindowState state;
			state.clientSize = { 64, 48 };
			ASSERT_TRUE(graphics->init(nullptr, state, true)) << c.library;
			const std::vector<std::string> start = log.lines();
			// The size of atStart is 1 or 0, so this checks both that the message appears and that
			// it does not.
			EXPECT_EQ(Count(start, notFound), c.atStart.size()) << c.library;

			EXPECT_TRUE(PixelShader(folder.path("invert.ps"), false).isEmpty()) << c.library;
			std::vector<std::string> lines = log.lines();
			// Drops the start-up lines, leaving just what the first compile logged.
			lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(start.size()));
			EXPECT_EQ(lines, c.atFirstCompile) << c.library;

			EXPECT_TRUE(VertexShader(folder.path("swap.vs"), false).isEmpty()) << c.library;
			EXPECT_EQ(log.lines().back(), cannot) << c.library;
			EXPECT_EQ(Shaders().compilerRuns(), 0u);
		}
		platform::OverrideLibrary(platform::ShaderModuleName, "");
	}

	// A shader made every frame compiles once: programs are kept by the file's path and content, and by what it
	// included.
	TEST_F(ShaderCompileTest, CompiledProgramsAreKeptByTheFilesContent)
	{
		ASSERT_TRUE(g.ok);
		folder.write("a/invert.ps", "#include \"tint.hlsli\"\nfloat4 PS() : SV_Target { return Tint; }\n");
		folder.write("a/tint.hlsli", "static const float4 Tint = float4(1, 0, 0, 1);\n");
		folder.write("b/invert.ps", folder.read("a/invert.ps"));
		folder.write("b/tint.hlsli", "static const float4 Tint = float4(0, 1, 0, 1);\n");
		// The shader is destroyed before the lambda returns, so a later step that needs no compile
		// must be served by the kept program and not by a living shader.
		const auto make = [&](const std::string& name) { return !PixelShader(folder.path(name), false).isEmpty(); };

		struct Step
		{
			const char* what;
			std::function<void()> change;
			const char* file;
			// The counter's total after the step, not the runs of that step alone.
			uint32 runs;
		};
		// The copy in b has the same text but includes the other tint.hlsli, so it must not share
		// the program made for a. Reusing that one would give red instead of green.
		const Step steps[] = {
			{ "first", [] {}, "a/invert.ps", 1 },
			{ "every frame after", [] {}, "a/invert.ps", 1 },
			{ "the same content in another folder", [] {}, "b/invert.ps", 2 },
			{ "the file changed", [&] { folder.write("a/invert.ps", "#include \"tint.hlsli\"\nfloat4 PS() : SV_Target { return 1 - Tint; }\n"); },
				"a/invert.ps", 3 },
			{ "what it includes changed", [&] { folder.write("a/tint.hlsli", "static const float4 Tint = float4(0, 0, 1, 1);\n"); },
				"a/invert.ps", 4 },
			{ "unchanged again", [] {}, "a/invert.ps", 4 },
		};
		for (const Step& step : steps)
		{
			step.change();
			EXPECT_TRUE(make(step.file)) << step.what;
			EXPECT_EQ(Shaders().compilerRuns(), step.runs) << step.what;
		}
		// Four runs leave three entries: a's first text, b's text and a's second text. The fourth
		// run had the same path and text as the third, and so took its place.
		EXPECT_EQ(Shaders().compiledShaders().size(), 3u) << "an entry whose include changed is replaced";
	}

	// A shader made again takes the device object made before for the same program, up to a bound.
	TEST_F(ShaderCompileTest, ShadersMadeAgainShareTheirDeviceObject)
	{
		ASSERT_TRUE(g.ok);
		folder.write("invert.ps", InvertPS);
		// Returns the pointer by value, so the caller can compare it after a temporary shader is
		// gone.
		const auto object = [](const PixelShader& ps) { return Shaders().getPixelShaderBinary(ps.id())->shader; };
		const PixelShader first(folder.path("invert.ps"), true);
		ASSERT_NE(object(first), nullptr);
		// A plain address is enough for the comparisons, because first lives to the end of the
		// test and keeps the object; its address cannot be given to a new one.
		const gpu::Shader* made = object(first).get();
		{
			const PixelShader again(folder.path("invert.ps"), true);
			EXPECT_EQ(object(again).get(), made);
		}
		// One more program than the bound, each with its own number in the source so that none is
		// shared. This pushes out the program of invert.ps, which is not asked for again in the
		// loop.
		for (std::size_t i = 0; i <= CShaderD3D11::MaxDevicePrograms; ++i)
		{
			const std::string name = "constant" + std::to_string(i) + ".ps";
			folder.write(name, "#version 450 core\nlayout(location = 0) out vec4 oColor;\nvoid main() { oColor = vec4(" + std::to_string(i) + "); }\n");
			EXPECT_NE(object(PixelShader(folder.path(name), true)), nullptr) << name;
		}
		EXPECT_EQ(Shaders().deviceProgramCount(), CShaderD3D11::MaxDevicePrograms);
		EXPECT_EQ(object(first).get(), made) << "what a shader holds stays with it";
		// The object still exists in first, but a new shader no longer finds it and gets another.
		EXPECT_NE(object(PixelShader(folder.path("invert.ps"), true)).get(), made) << "pushed out of the bound";
	}

	TEST(CompiledShaderCacheTest, BoundedInEntriesAndBytesLeastRecentlyUsedFirst)
	{
		CompiledShaderCache cache;
		// Appended, not "s" + ...: GCC 12 reads that sum, inlined here, as an overlapping copy.
		const auto key = [](int i) { return CompiledShaderCache::Key{ std::string("s").append(std::to_string(i)).append(".ps"), "source", "PS", 1, 0 }; };
		const int extra = 5;
		// Once the cache is full, each of the 5 further inserts drops the entry unused for
		// longest. Key 0 is looked up after every insert, so keys 1 to 5 go and key 6 is the
		// oldest of the rest.
		for (int i = 0; i < int(CompiledShaderCache::MaxEntries) + extra; ++i)
		{
			cache.insert(key(i), "program " + std::to_string(i), {});
			if (i == 0)
			{
				ASSERT_NE(cache.find(key(0)), nullptr);
			}
			// The first one stays in use throughout.
			if (i > 0)
				cache.find(key(0));
		}
		EXPECT_EQ(cache.size(), CompiledShaderCache::MaxEntries);
		ASSERT_NE(cache.find(key(0)), nullptr) << "used most recently";
		EXPECT_EQ(*cache.find(key(0)), "program 0");
		for (int i = 1; i <= extra; ++i)
			EXPECT_EQ(cache.find(key(i)), nullptr) << i;
		EXPECT_NE(cache.find(key(extra + 1)), nullptr);

		const std::string half(CompiledShaderCache::MaxBytes / 2, 'p');
		cache.insert(key(1000), half, {});
		// The entry bound alone would drop one of the older small programs here. That key 1000
		// goes too shows the byte bound at work, which evicts until the new program fits.
		cache.insert(key(1001), half, {});
		EXPECT_LE(cache.bytes(), CompiledShaderCache::MaxBytes);
		EXPECT_EQ(cache.find(key(1000)), nullptr);
		EXPECT_NE(cache.find(key(1001)), nullptr);

		// A program larger than the cache is not kept, and keeps what is there.
		const std::size_t before = cache.size();
		// One byte above the bound, so no amount of evicting could make room.
		cache.insert(key(2000), std::string(CompiledShaderCache::MaxBytes + 1, 'p'), {});
		EXPECT_EQ(cache.find(key(2000)), nullptr);
		EXPECT_EQ(cache.size(), before);
	}
}
