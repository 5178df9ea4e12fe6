/*
 * Copies the sprite renderer's transform, colour, pipeline states and stencil value into one
 * struct and writes them back through the matching setters. Read() takes the copy before foreign
 * drawing and apply() restores it afterwards, while Default() builds a fixed set of starting
 * values. A new field must be added to all three functions, or it is lost on the way.
 */
#pragma once
#include "ITovelSprite.hpp"

namespace tvl
{
	// The 2D renderer's state, kept aside while the engine draws its own overlays.
	struct RenderState2D
	{
		Mat3x2 transform;
		ColorTransform color{};
		BlendState blend;
		RasterizerState rasterizer;
		DepthStencilState depthStencil;
		// Slots 0 and 1 only; a sampler set in another slot is neither saved nor restored.
		SamplerState samplers[2];
		uint8 stencilValue = 0;

		static RenderState2D Read(const ITovelSprite& sprite)
		{
			RenderState2D s;
			s.transform = sprite.getTransform();
			s.color = sprite.getColorTransform();
			s.blend = sprite.getBlendState();
			s.rasterizer = sprite.getRasterizerState();
			s.depthStencil = sprite.getDepthStencilState();
			s.samplers[0] = sprite.getSamplerState(0);
			s.samplers[1] = sprite.getSamplerState(1);
			s.stencilValue = sprite.getStencilValue();
			return s;
		}

		// The state the renderer starts with.
		static RenderState2D Default()
		{
			RenderState2D s;
			s.transform = Mat3x2::Identity();
			s.color = { 1.0f, 1.0f, 0.0f, 0.0f };
			s.blend = BlendState::AlphaBlend;
			s.rasterizer = RasterizerState::SolidCullNone;
			s.depthStencil = DepthStencilState::Default2D;
			s.samplers[0] = s.samplers[1] = SamplerState::WrapLinear;
			s.stencilValue = 0;
			return s;
		}

		void apply(ITovelSprite& sprite) const
		{
			sprite.setTransform(transform);
			sprite.setColorTransform(color);
			sprite.setBlendState(blend);
			sprite.setRasterizerState(rasterizer);
			sprite.setDepthStencilState(depthStencil);
			sprite.setSamplerState(0, samplers[0]);
			sprite.setSamplerState(1, samplers[1]);
			sprite.setStencilValue(stencilValue);
		}
	};
}
