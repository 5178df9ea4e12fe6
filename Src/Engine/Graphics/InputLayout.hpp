/*
 * Pairs a list of vertex elements with the vertex shader they feed and holds the resulting layout
 * by handle; the shader is only forward declared here, so code that builds a layout needs its full
 * header.
 */
#pragma once
#include <string>
#include <vector>
#include "../Core/TovelHandle.hpp"

namespace tvl
{
	class VertexShader;

	// One vertex element as the application writes it.
	struct InputElementDesc
	{
		std::string semanticName;
		uint32 semanticIndex = 0;
		uint32 format = 0;
		uint32 inputSlot = 0;
		uint32 alignedByteOffset = 0;
		uint32 inputSlotClass = 0;  // 0 per vertex, 1 per instance
		uint32 instanceDataStepRate = 0;
	};

	struct InputLayoutHandle
	{
		static void Release(uint32 id);
	};

	class InputLayout : public HandleHolder<InputLayoutHandle>
	{
	public:
		using Handle = InputLayoutHandle;
		InputLayout() = default;
		InputLayout(const std::vector<InputElementDesc>& elements, const VertexShader& shader);
	};
}
