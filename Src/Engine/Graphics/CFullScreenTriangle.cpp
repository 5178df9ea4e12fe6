/*
 * Draws one triangle over the whole target for passes such as multisample resolve or deferred
 * finalising. Each draw sets the fixed states, then the samplers and shaders its pass needs, and
 * issues three vertices. The states are not restored afterwards, so later drawing has to set its
 * own.
 */
#include "CFullScreenTriangle.hpp"
#include "D3D11Core.hpp"
#include "GraphicsLinks.hpp"
#include "ITovelGraphics.hpp"
#include "ITovelInputLayout.hpp"
#include "ITovelShader.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/Format.hpp"

namespace tvl
{
	ITovelFullScreenTriangle* ITovelFullScreenTriangle::Create()
	{
		return new CFullScreenTriangle();
	}

	bool CFullScreenTriangle::init(gpu::Context* context)
	{
		m_context = context;
		return true;
	}

	String CFullScreenTriangle::ResolveShaderName(uint32 samples, bool linear)
	{
		return tvl::Format(u"FullScreenTriangle", int32(samples), u"xMSAA", linear ? u"_Linear" : u"");
	}

	void CFullScreenTriangle::draw(FullScreenPass pass)
	{
		ITovelGraphics* graphics = TovelEngine::GetGraphics();
		ITovelShader* shaders = TovelEngine::GetShader();
		D3D11Core* core = D3D11Core::Get();
		if (!graphics || !shaders || !m_context)
			return;

		// Set before the switch, because some passes replace one of the point samplers with a
		// linear one.
		graphics->setBlendState(BlendState::Opaque);
		graphics->setRasterizerState(RasterizerState::SolidCullNone);
		graphics->setDepthStencilState(DepthStencilState::Default2D);
		graphics->setPSSamplerState(0, SamplerState::ClampPoint);
		graphics->setPSSamplerState(1, SamplerState::ClampPoint);

		m_context->IASetVertexBuffers(0, 0, nullptr, nullptr, nullptr);
		m_context->IASetIndexBuffer(nullptr, 0, 0);
		if (ITovelInputLayout* layouts = TovelEngine::GetInputLayout())
			layouts->unbind();

		// Without a device core the count is 1, which selects FullScreenTriangle1xMSAA.
		const uint32 samples = core ? core->multisample.count() : 1;
		switch (pass)
		{
		case FullScreenPass::Resolve:
		case FullScreenPass::ResolveLinear:
			shaders->setVertexShader(u"FullScreenTriangle");
			shaders->setPixelShader(ResolveShaderName(samples, pass == FullScreenPass::ResolveLinear));
			break;
		// No pixel shader is set here or for AntiAliasing, so the caller must have bound one
		// before the draw.
		case FullScreenPass::LightAccumulation:
			graphics->setPSSamplerState(0, SamplerState::ClampLinear);
			shaders->setVertexShader(u"LightAccumulation");
			break;
		case FullScreenPass::DeferredFinalize:
			shaders->setVertexShader(u"FullScreenTriangle");
			shaders->setPixelShader(u"DeferredFinalize");
			break;
		case FullScreenPass::DeferredFinalizeScaled:
			graphics->setPSSamplerState(1, SamplerState::ClampLinear);
			shaders->setVertexShader(u"FullScreenTriangle");
			shaders->setPixelShader(u"DeferredFinalize");
			break;
		case FullScreenPass::AntiAliasing:
			graphics->setPSSamplerState(0, SamplerState::ClampLinear);
			shaders->setVertexShader(u"FullScreenTriangle");
			break;
		// Both shaders stay as the caller bound them.
		case FullScreenPass::Custom:
		default:
			break;
		}

		// The input layout is unbound, so the vertex shader has to work out the three positions
		// from the vertex index.
		m_context->Draw(3, 0);
		graphics::ReportFullScreenPasses(1);
	}
}
