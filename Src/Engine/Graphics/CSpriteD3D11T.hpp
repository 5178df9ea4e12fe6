#pragma once
#include "ITovelSprite.hpp"

namespace tvl
{
	// Keeps the 2D state; the batch and its drawing come with the 2D renderer.
	class CSpriteD3D11T final : public ITovelSprite
	{
	public:
		bool init(gpu::Device* device, gpu::Context* context) override;
		bool isEmpty() const override;
		void flush() override;
		void setTransform(const Mat3x2& transform) override;
		Mat3x2 getTransform() const override;
		float getTransformScale() const override;
		void setColorTransform(const ColorTransform& color) override;
		ColorTransform getColorTransform() const override;
		void setBlendState(const BlendState& state) override;
		BlendState getBlendState() const override;
		void setRasterizerState(const RasterizerState& state) override;
		RasterizerState getRasterizerState() const override;
		void setDepthStencilState(const DepthStencilState& state) override;
		DepthStencilState getDepthStencilState() const override;
		void setStencilValue(uint8 value) override;
		uint8 getStencilValue() const override;
		void setSamplerState(uint32 slot, const SamplerState& state) override;
		SamplerState getSamplerState(uint32 slot) const override;

	private:
		Mat3x2 m_transform = Mat3x2::Identity();
		float m_transformScale = 1.0f;
		ColorTransform m_color{ 1.0f, 1.0f, 0.0f, 0.0f };
		BlendState m_blend = BlendState::AlphaBlend;
		RasterizerState m_rasterizer = RasterizerState::SolidCullNone;
		DepthStencilState m_depthStencil = DepthStencilState::Default2D;
		uint8 m_stencilValue = 0;
		SamplerState m_samplers[2] = { SamplerState::WrapLinear, SamplerState::WrapLinear };
	};
}
