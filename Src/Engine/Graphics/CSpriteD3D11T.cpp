#include "CSpriteD3D11T.hpp"
#include <cmath>

namespace tvl
{
	ITovelSprite* ITovelSprite::Create()
	{
		return new CSpriteD3D11T();
	}

	bool CSpriteD3D11T::init(gpu::Device*, gpu::Context*)
	{
		return true;
	}

	bool CSpriteD3D11T::isEmpty() const
	{
		return true;
	}

	void CSpriteD3D11T::flush()
	{
	}

	void CSpriteD3D11T::setTransform(const Mat3x2& m)
	{
		m_transform = m;
		// How much the transform stretches a unit diagonal: shapes choose their segment counts by it.
		m_transformScale = std::hypot(m._11 + m._21, m._12 + m._22) / 1.4142135f;
	}

	Mat3x2 CSpriteD3D11T::getTransform() const { return m_transform; }
	float CSpriteD3D11T::getTransformScale() const { return m_transformScale; }
	void CSpriteD3D11T::setColorTransform(const ColorTransform& color) { m_color = color; }
	ColorTransform CSpriteD3D11T::getColorTransform() const { return m_color; }
	void CSpriteD3D11T::setBlendState(const BlendState& state) { m_blend = state; }
	BlendState CSpriteD3D11T::getBlendState() const { return m_blend; }
	void CSpriteD3D11T::setRasterizerState(const RasterizerState& state) { m_rasterizer = state; }
	RasterizerState CSpriteD3D11T::getRasterizerState() const { return m_rasterizer; }
	void CSpriteD3D11T::setDepthStencilState(const DepthStencilState& state) { m_depthStencil = state; }
	DepthStencilState CSpriteD3D11T::getDepthStencilState() const { return m_depthStencil; }
	void CSpriteD3D11T::setStencilValue(uint8 value) { m_stencilValue = value; }
	uint8 CSpriteD3D11T::getStencilValue() const { return m_stencilValue; }

	void CSpriteD3D11T::setSamplerState(uint32 slot, const SamplerState& state)
	{
		if (slot < 2)
			m_samplers[slot] = state;
	}

	SamplerState CSpriteD3D11T::getSamplerState(uint32 slot) const
	{
		return m_samplers[slot < 2 ? slot : 0];
	}
}
