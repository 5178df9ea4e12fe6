#pragma once
#include "../Core/EngineFwd.hpp"
#include "Shader.hpp"

namespace tvl
{
	// An application pixel shader that the finished 2D frame passes through on its way to the back buffer.
	class ITovelPostEffect
	{
	public:
		static ITovelPostEffect* Create();

		virtual ~ITovelPostEffect() = default;
		virtual bool init() = 0;
		virtual bool isActive() const = 0;
		// Opens the effect with the shader (the Null shader closes it); constants queued so far are dropped.
		virtual void begin(const PixelShader& shader) = 0;
		// Queued for this frame's composition; count is in float4 and data 16-byte aligned.
		virtual void setConstant(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer, const float* data, uint32 count) = 0;
		virtual void end() = 0;
		// Binds the shader and uploads the queued constants (frame composition).
		virtual void apply() = 0;
	};
}
