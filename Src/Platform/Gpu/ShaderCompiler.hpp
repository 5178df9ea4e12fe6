#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Between the engine and its shader compiler module (engine/dll/shader): HLSL source through glslang's HLSL front end
// to SPIR-V and through SPIRV-Cross to the GLSL 4.50 this device runs, with the registers and the stage interface
// placed where the engine's own programs have them. The compilers take some megabytes and are needed only by programs
// that ship HLSL, so they stay out of the process until the first compile. The module exports one function,
// TovelShaderModule, giving the table below.
namespace tvl::platform::shader
{
	enum class Stage : std::uint32_t { Vertex = 0, Pixel = 1 };

	// What one compile may take. Shader files are outside input: a hostile one ends in an error, never in the
	// engine's crash or in memory or time without end.
	struct Limits
	{
		// The file and every file it includes, together.
		std::size_t sourceBytes = std::size_t(1) << 20;
		std::uint32_t includes = 64;
		std::uint32_t milliseconds = 10000;
		// Memory the compile may take on top of what the process holds.
		std::size_t memoryBytes = std::size_t(512) << 20;
		std::size_t programBytes = std::size_t(4) << 20;
	};

	struct Request
	{
		// As the caller named the file: messages name it so, and relative includes are read from its folder.
		std::string path;
		std::string source;
		std::string entryPoint;
		Stage stage = Stage::Pixel;
		bool warningsAsErrors = false;
		Limits limits;
	};

	// A file an include read, so that a cached program can tell whether it still holds.
	struct IncludedFile
	{
		std::string path;
		std::uint64_t size = 0;
		std::uint64_t hash = 0;
	};

	struct Result
	{
		bool ok = false;
		// GLSL 4.50, starting with its #version line.
		std::string program;
		// The compiler's own lines (errors, and warnings of a program that compiled), each ending in a line feed.
		std::string messages;
		std::vector<IncludedFile> includes;
	};

	// Changed whenever the table or the types above change, so a module left from another build is not used.
	inline constexpr std::uint32_t ShaderModuleVersion = 1;

	struct ShaderModule
	{
		std::uint32_t version;
		// Never throws; result.ok tells.
		void (*compile)(const Request& request, Result& result);
	};

	enum class LoadState { Loaded, NoEntry, Missing };

	// True when the module's file is there (a cheap look, without loading it).
	bool ShaderModuleInstalled();

	// Loads the module and gives its table. It stays loaded until the process ends, as the compilers' own globals
	// would not survive an unload.
	LoadState LoadShaderModule(const ShaderModule*& module);

	// FNV-1a: identifies an included file's content between the module and the engine.
	inline std::uint64_t ContentHash(std::string_view bytes)
	{
		std::uint64_t hash = 14695981039346656037ull;
		for (const char c : bytes)
		{
			hash ^= static_cast<unsigned char>(c);
			hash *= 1099511628211ull;
		}
		return hash;
	}

	// Whether every file still has the size and content it had when it was included.
	bool IncludesUnchanged(const std::vector<IncludedFile>& files);
}
