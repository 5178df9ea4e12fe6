#pragma once
#include <array>
#include "../Core/EngineFwd.hpp"
#include "Mat3x2.hpp"
#include "RenderState.hpp"

namespace tvl
{
	namespace gpu { class Device; class Context; }

	// Multiplied and added colour of the 2D renderer, as four floats.
	using ColorTransform = std::array<float, 4>;

	class ITovelSprite
	{
	public:
		static ITovelSprite* Create();

		virtual ~ITovelSprite() = default;
		virtual bool init(gpu::Device* device, gpu::Context* context) = 0;
		virtual bool isEmpty() const = 0;
		virtual void flush() = 0;
		virtual void setTransform(const Mat3x2& transform) = 0;
		virtual Mat3x2 getTransform() const = 0;
		virtual float getTransformScale() const = 0;
		virtual void setColorTransform(const ColorTransform& color) = 0;
		virtual ColorTransform getColorTransform() const = 0;
		virtual void setBlendState(const BlendState& state) = 0;
		virtual BlendState getBlendState() const = 0;
		virtual void setRasterizerState(const RasterizerState& state) = 0;
		virtual RasterizerState getRasterizerState() const = 0;
		virtual void setDepthStencilState(const DepthStencilState& state) = 0;
		virtual DepthStencilState getDepthStencilState() const = 0;
		virtual void setStencilValue(uint8 value) = 0;
		virtual uint8 getStencilValue() const = 0;
		virtual void setSamplerState(uint32 slot, const SamplerState& state) = 0;
		virtual SamplerState getSamplerState(uint32 slot) const = 0;
	};
}
