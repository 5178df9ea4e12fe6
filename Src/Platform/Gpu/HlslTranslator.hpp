#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include "ShaderCompiler.hpp"

// The shader module's compile itself, as the process that runs it sees it (HlslModule.cpp runs it apart from the
// engine).
namespace tvl::platform::shader
{
	// Where a stage's input or output of that semantic goes: TEXCOORD0 and COLOR0 where the engine's 2D vertex
	// programs write their texture coordinates and colour, every other one after them in the order of declaration
	// (as Direct3D links stages by the order of their signatures).
	std::uint32_t InterfaceLocation(std::string_view semantic, std::uint32_t declaredLocation);

	// The name the input layout finds a vertex input by: the semantic in capitals, its index only when not 0.
	std::string VertexInputName(std::string_view semantic);

	// HLSL to GLSL 4.50; never throws.
	Result Translate(const Request& request);
}
