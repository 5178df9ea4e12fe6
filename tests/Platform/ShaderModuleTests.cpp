#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <Platform/Gpu/ShaderCompiler.hpp>
#include "support/ProcessSupport.hpp"
#include "support/TestSupport.hpp"

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

namespace tvl::platform::shader
{
	namespace
	{
		// The shader module of the program's folder, its shader files in a folder of their own.
		class ShaderModuleTest : public ::testing::Test
		{
		protected:
			void SetUp() override { ASSERT_EQ(LoadShaderModule(module), LoadState::Loaded); }

			Result compile(const std::string& name, Stage stage, const Limits& limits = {})
			{
				Request request;
				request.path = folder.native(name);
				request.source = folder.read(name);
				request.entryPoint = stage == Stage::Pixel ? "PS" : "VS";
				request.stage = stage;
				request.warningsAsErrors = true;
				request.limits = limits;
				Result result;
				module->compile(request, result);
				return result;
			}

			const ShaderModule* module = nullptr;
			test::TempFolder folder;
		};

		bool Declares(const std::string& program, const std::string& pattern)
		{
			return std::regex_search(program, std::regex(pattern));
		}
	}

	// Registers meet the device's binding points as its own programs use them (pixel b at 16 + b, vertex t at unit
	// 16 + t), the interface meets the engine's locations, and vertex inputs carry the names input layouts look for.
	TEST_F(ShaderModuleTest, RegistersAndSemanticsTakeTheEnginesBindingsAndLocations)
	{
		folder.write("p.hlsl", R"(Texture2D tex : register(t1);
SamplerState smp : register(s1);
cbuffer Params : register(b2) { float4 k; };
struct PSIn { float4 pos : SV_Position; float3 n : NORMAL; float4 c : color; float2 uv : TexCoord; };
float4 PS(PSIn i) : SV_Target { return tex.Sample(smp, i.uv) * i.c * k + float4(i.n, 0); }
)");
		folder.write("v.hlsl", R"(Texture2D height : register(t3);
SamplerState smp : register(s3);
cbuffer Camera : register(b1) { float4 scale; };
struct VSIn { float2 pos : POSITION; float2 uv : TEXCOORD0; float4 color : COLOR; float2 extra : TEXCOORD1; };
struct VSOut { float4 pos : SV_POSITION; float3 n : NORMAL; float4 color : COLOR0; float2 uv : TEXCOORD0; };
VSOut VS(VSIn i)
{
	VSOut o;
	o.pos = float4(i.pos * scale.xy + i.extra, height.SampleLevel(smp, i.uv, 0).r, 1);
	o.n = float3(0, 0, 1);
	o.color = i.color;
	o.uv = i.uv;
	return o;
}
)");
		struct Case
		{
			const char* file;
			Stage stage;
			std::vector<std::string> declarations;
		};
		const Case cases[] = {
			{ "p.hlsl", Stage::Pixel,
				{ R"(layout\(binding = 18, std140\) uniform Params)", R"(layout\(binding = 1\) uniform sampler2D)",
					R"(layout\(location = 0\) in vec2)", R"(layout\(location = 1\) in vec4)", R"(layout\(location = 2\) in vec3)" } },
			{ "v.hlsl", Stage::Vertex,
				{ R"(layout\(binding = 1, std140\) uniform Camera)", R"(layout\(binding = 19\) uniform sampler2D)",
					R"(in vec2 POSITION;)", R"(in vec2 TEXCOORD;)", R"(in vec4 COLOR;)", R"(in vec2 TEXCOORD1;)",
					R"(layout\(location = 0\) out vec2)", R"(layout\(location = 1\) out vec4)", R"(layout\(location = 2\) out vec3)",
					R"(out gl_PerVertex)" } },
		};
		for (const Case& c : cases)
		{
			const Result result = compile(c.file, c.stage);
			ASSERT_TRUE(result.ok) << c.file << ": " << result.messages;
			EXPECT_THAT(result.program, ::testing::StartsWith("#version 450"));
			for (const std::string& declaration : c.declarations)
				EXPECT_TRUE(Declares(result.program, declaration)) << c.file << ": " << declaration << "\n" << result.program;
		}
	}

	// HLSL packs a vector into the rest of a 16-byte row, where std140 starts a new one: such a block goes as rows.
	TEST_F(ShaderModuleTest, ConstantBuffersKeepHlslOffsets)
	{
		folder.write("packed.hlsl", R"(cbuffer Params : register(b1) { float a; float2 b; float c; float4 d; };
float4 PS() : SV_Target { return float4(a, b.y, c, d.w); }
)");
		const Result result = compile("packed.hlsl", Stage::Pixel);
		ASSERT_TRUE(result.ok) << result.messages;
		EXPECT_TRUE(Declares(result.program, R"(layout\(std140, binding = 17\) uniform tvl_cb0_block \{ vec4 tvl_cb0\[2\]; \};)"))
			<< result.program;
	}

	TEST_F(ShaderModuleTest, CompileErrorsAreTheCompilersLines)
	{
		folder.write("bad.hlsl", "float4 PS() : SV_Target\n{\n\tfloat4 c = 1\n\treturn c;\n}\n");
		folder.write("uav.hlsl", "RWTexture2D<float4> target : register(u1);\nfloat4 PS() : SV_Target { target[int2(0, 0)] = 1; return 0; }\n");
		folder.write("b16.hlsl", "cbuffer P : register(b16) { float4 k; };\nfloat4 PS() : SV_Target { return k; }\n");
		struct Case
		{
			const char* file;
			std::string line;
		};
		const Case cases[] = {
			{ "bad.hlsl", folder.native("bad.hlsl") + ":4: error: ';' : Expected\n" },
			{ "uav.hlsl", folder.native("uav.hlsl") + ": error: unordered access views are not available to vertex and pixel shaders here\n" },
			{ "b16.hlsl", folder.native("b16.hlsl") + ": error: constant buffer P: register b16 is beyond b15\n" },
		};
		for (const Case& c : cases)
		{
			const Result result = compile(c.file, Stage::Pixel);
			EXPECT_FALSE(result.ok) << c.file;
			EXPECT_TRUE(result.program.empty()) << c.file;
			EXPECT_THAT(result.messages, ::testing::StartsWith(c.line)) << c.file;
		}
	}

	// Includes come from the including file's folder, and only from the shader's folder and the folders under it.
	TEST_F(ShaderModuleTest, IncludesComeFromTheShadersFolder)
	{
		folder.write("shaders/main.hlsl", "#include \"lib\\colour.hlsli\"\nfloat4 PS() : SV_Target { return Colour(); }\n");
		folder.write("shaders/lib/colour.hlsli", "#include \"base.hlsli\"\nfloat4 Colour() { return Base * 0.5; }\n");
		folder.write("shaders/lib/base.hlsli", "static const float4 Base = float4(1, 0, 1, 1);\n");
		const Result ok = compile("shaders/main.hlsl", Stage::Pixel);
		ASSERT_TRUE(ok.ok) << ok.messages;
		ASSERT_EQ(ok.includes.size(), 2u);
		EXPECT_THAT(ok.includes[0].path, ::testing::EndsWith("/shaders/lib/colour.hlsli"));
		EXPECT_THAT(ok.includes[1].path, ::testing::EndsWith("/shaders/lib/base.hlsli"));
		EXPECT_EQ(ok.includes[1].size, folder.read("shaders/lib/base.hlsli").size());

		folder.write("outside.hlsli", "float4 Colour() { return 1; }\n");
		folder.write("shaders/self.hlsli", "#include \"self.hlsli\"\n");
		ASSERT_EQ(::mkfifo(folder.native("shaders/pipe.hlsli").c_str(), 0600), 0);
		struct Case
		{
			const char* include;
			const char* reason;
		};
		const Case cases[] = {
			{ "../outside.hlsli", "only files in the shader's folder and the folders under it can be included" },
			{ "/etc/hostname", "only files relative to the shader's folder can be included" },
			{ "missing.hlsli", "no such file" },
			{ "self.hlsli", "includes nest deeper than 32" },
			{ "pipe.hlsli", "not a regular file" },
		};
		for (const Case& c : cases)
		{
			folder.write("shaders/refused.hlsl", std::string("#include \"") + c.include + "\"\nfloat4 PS() : SV_Target { return 1; }\n");
			const Result refused = compile("shaders/refused.hlsl", Stage::Pixel);
			EXPECT_FALSE(refused.ok) << c.include;
			EXPECT_THAT(refused.messages, HasSubstr(c.reason)) << c.include;
		}

		// Everything included counts against the source limit.
		folder.write("shaders/lib/base.hlsli", "static const float4 Base = float4(1, 0, 1, 1);\n" + std::string(2000, ' '));
		Limits small;
		small.sourceBytes = 1500;
		const Result large = compile("shaders/main.hlsl", Stage::Pixel, small);
		EXPECT_FALSE(large.ok);
		EXPECT_THAT(large.messages, HasSubstr("the shader's files would be larger than the compile allows"));
	}

	// Shader files are outside input: source that would exhaust the compiler's stack, memory or time ends in an error
	// line, and the process that asked goes on.
	TEST_F(ShaderModuleTest, HostileSourceEndsInAnError)
	{
		const std::size_t depth = 200000;
		folder.write("deep.hlsl", "float4 PS() : SV_Target { return " + std::string(depth, '(') + "1" + std::string(depth, ')') + "; }\n");
		std::string doubling = "#define A0 x\n";
		for (int i = 1; i <= 40; ++i)
			doubling += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "+A" + std::to_string(i - 1) + "\n";
		folder.write("doubling.hlsl", doubling + "float4 PS() : SV_Target { float x = 1; return A40; }\n");
		std::string garbage;
		for (int i = 0; i < 200000; ++i)
			garbage += char((i * 7919) & 0xFF);
		folder.write("garbage.hlsl", garbage);
		folder.write("huge.hlsl", std::string((std::size_t(1) << 20) + 1, ' '));

		// Small bounds only for compiles that cannot end in time; the others get room for a slow or busy machine.
		Limits tight;
		tight.milliseconds = 3000;
		tight.memoryBytes = std::size_t(256) << 20;
		Limits roomy;
		roomy.milliseconds = 60000;
		struct Case
		{
			const char* file;
			const Limits& limits;
			const char* message;
		};
		const Case cases[] = {
			// A loaded machine may stop the deep one at its limits before the compiler's own end.
			{ "deep.hlsl", tight, ".*deep.hlsl: error: the compiler stopped.*|.*: error: the compile took (longer than 3000 ms|more than 256 MiB of memory)\n" },
			{ "doubling.hlsl", tight, ".*: error: the compile took (longer than 3000 ms|more than 256 MiB of memory)\n|.*: error: the compiler stopped.*" },
			{ "garbage.hlsl", roomy, ".*garbage.hlsl:1: error: .*" },
			{ "huge.hlsl", roomy, ".*huge.hlsl: error: the file is larger than 1048576 bytes\n" },
		};
		for (const Case& c : cases)
		{
			const Result result = compile(c.file, Stage::Pixel, c.limits);
			EXPECT_FALSE(result.ok) << c.file;
			EXPECT_THAT(result.messages, MatchesRegex(c.message)) << c.file;
			EXPECT_LE(result.messages.size(), std::size_t(70 * 1024)) << c.file;
		}
	}

	// A compile's child holds its pipe and the standard three, nothing else the engine has open: not the pipes of
	// other compiles.
	TEST_F(ShaderModuleTest, ACompilesChildHoldsOnlyItsOwnPipe)
	{
		std::string doubling = "#define A0 x\n";
		for (int i = 1; i <= 40; ++i)
			doubling += "#define A" + std::to_string(i) + " A" + std::to_string(i - 1) + "+A" + std::to_string(i - 1) + "\n";
		folder.write("slow.hlsl", doubling + "float4 PS() : SV_Target { float x = 1; return A40; }\n");
		int other[2];
		ASSERT_EQ(::pipe(other), 0);
		Limits limits;
		limits.milliseconds = 5000;
		limits.memoryBytes = std::size_t(256) << 20;
		// Its descriptors are read while it runs: until it has closed what it does not use, or has ended, which
		// a compile that ends quickly may do before it is seen. Each try is another compile.
		std::vector<std::string> held, seen;
		for (int attempt = 0; attempt < 5 && held.size() != 4; ++attempt)
		{
			Result result;
			std::thread compiling([&] { result = compile("slow.hlsl", Stage::Pixel, limits); });
			pid_t child = 0;
			const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
			while (!child && std::chrono::steady_clock::now() < end)
				child = test::ChildOfThisProcess();
			// Fewer than four: it is ending, and closes them all.
			while (child && (held = test::Listing("/proc/" + std::to_string(child) + "/fd")).size() > 4)
				seen = held;
			compiling.join();
			EXPECT_FALSE(result.ok);
		}
		::close(other[0]);
		::close(other[1]);
		ASSERT_EQ(held.size(), 4u) << ::testing::PrintToString(seen);
		EXPECT_EQ(std::vector<std::string>(held.begin(), held.begin() + 3), (std::vector<std::string>{ "0", "1", "2" }));
		for (const int fd : other)
			EXPECT_EQ(std::count(held.begin(), held.end(), std::to_string(fd)), 0) << fd;
	}
}
