/*
 * Interface for making, binding and releasing input layouts; create needs the vertex shader as
 * well as the elements, because a layout is matched to that shader's inputs.
 */
#pragma once
#include "InputLayout.hpp"
#include "../Core/EngineFwd.hpp"
#include "../../Platform/Gpu/GpuTypes.hpp"

namespace tvl
{
	class VertexShader;

	struct InputLayout11
	{
		gpu::InputLayoutPtr layout;
		// Starts false, so a new record does not count as ready.
		bool initialized = false;
	};

	class ITovelInputLayout
	{
	public:
		static ITovelInputLayout* Create();

		virtual ~ITovelInputLayout() = default;
		virtual bool init() = 0;
		virtual uint32 create(const std::vector<InputElementDesc>& elements, const VertexShader& shader) = 0;
		virtual void release(uint32 id) = 0;
		virtual void bind(const InputLayout& layout) = 0;
		virtual void unbind() = 0;
	};
}
