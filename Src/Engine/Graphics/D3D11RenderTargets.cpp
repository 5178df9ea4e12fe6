/*
 * Creates, clears and binds the textures a frame is drawn through. create makes what 2D drawing
 * needs, and bind calls prepare to make the rest on demand before it sets the outputs and pixel
 * shader sources of a pass. Targets made late share m_size, m_lightScale and m_cleared with those
 * made early, so they come out as if made together. Without a context, the binding, viewport and
 * clearing calls do nothing.
 */
#include "D3D11Core.hpp"
#include <algorithm>
#include <cmath>
#include "../Core/Log.hpp"

namespace tvl
{
	namespace
	{
		bool IsSRGBFormat(uint32 format)
		{
			switch (format)
			{
			case 29: case 72: case 75: case 78: case 91: case 93: case 99:
				return true;
			default:
				return false;
			}
		}
	}

	// The members are set only once the texture and both views exist, so a failure part way leaves
	// the target released and a later call can try again.
	bool RenderTarget::create(gpu::Device& device, const Size& size, uint32 targetFormat, uint32 samples, uint32 quality)
	{
		release();
		gpu::Texture2DDesc desc;
		// A negative side becomes 0 before the cast, which would turn -1 into 4294967295.
		desc.width = uint32(std::max(0, size.width));
		desc.height = uint32(std::max(0, size.height));
		desc.format = targetFormat;
		desc.sampleCount = samples;
		desc.sampleQuality = quality;
		desc.bindFlags = gpu::Bind::RenderTarget | gpu::Bind::ShaderResource;
		gpu::TexturePtr t = device.CreateTexture2D(desc, nullptr);
		if (!t)
			return false;
		gpu::RTVPtr r = device.CreateRenderTargetView(t);
		if (!r)
			return false;
		gpu::SRVPtr s = device.CreateShaderResourceView(t);
		if (!s)
			return false;
		texture = t;
		rtv = r;
		srv = s;
		width = size.width;
		height = size.height;
		format = targetFormat;
		srgb = IsSRGBFormat(targetFormat);
		return true;
	}

	void RenderTarget::release()
	{
		rtv.reset();
		srv.reset();
		texture.reset();
		width = height = 0;
		format = 0;
	}

	void RenderTarget::clear(gpu::Context& context) const
	{
		if (!rtv)
			return;
		float c[4] = { float(clearColor.r), float(clearColor.g), float(clearColor.b), float(clearColor.a) };
		if (srgb)
		{
			// The colour is made linear with a plain 2.2 power, 0.5 becoming about 0.218; alpha
			// carries no gamma and stays as it is.
			for (int i = 0; i < 3; ++i)
				c[i] = std::pow(c[i], 2.2f);
		}
		context.ClearRenderTargetView(rtv, c);
	}

	bool DepthStencilBuffer::create(gpu::Device& device, const Size& size, uint32 bufferFormat, uint32 samples, uint32 quality)
	{
		release();
		gpu::Texture2DDesc desc;
		desc.width = uint32(std::max(0, size.width));
		desc.height = uint32(std::max(0, size.height));
		desc.format = bufferFormat;
		desc.sampleCount = samples;
		desc.sampleQuality = quality;
		desc.bindFlags = gpu::Bind::DepthStencil;
		gpu::TexturePtr t = device.CreateTexture2D(desc, nullptr);
		if (!t)
		{
			Log(LogLevel::Fail, u"深度ステンシルテクスチャの作成に失敗しました。");
			return false;
		}
		gpu::DSVPtr v = device.CreateDepthStencilView(t);
		if (!v)
		{
			Log(LogLevel::Fail, u"深度ステンシルビューの作成に失敗しました。");
			return false;
		}
		texture = t;
		dsv = v;
		width = size.width;
		height = size.height;
		format = bufferFormat;
		return true;
	}

	void DepthStencilBuffer::release()
	{
		dsv.reset();
		texture.reset();
		width = height = 0;
		format = 0;
	}

	void DepthStencilBuffer::clear(gpu::Context& context) const
	{
		if (dsv)
			context.ClearDepthStencilView(dsv, clearDepth, clearStencil, depth, stencil);
	}

	// release must come first when the size changes, because make keeps any target that has a
	// texture, whatever its size. The device is held as a bare pointer and has to outlive its use
	// here.
	bool D3D11RenderTargets::create(gpu::Device& device, D3D11SwapChain& swapChain, const Size& size, uint32 samples, uint32 quality)
	{
		m_device = &device;
		m_context = &device.immediateContext();
		m_size = size;

		gpu::SwapChain* chain = swapChain.chain();
		gpu::TexturePtr buffer = chain ? chain->getBuffer() : nullptr;
		if (!buffer)
		{
			Log(LogLevel::Fail, u"スワップチェーンからのバックバッファ取得に失敗しました。");
			return false;
		}
		backBuffer.rtv = device.CreateRenderTargetView(buffer);
		if (!backBuffer.rtv)
		{
			Log(LogLevel::Fail, u"レンダリングターゲットビューの作成に失敗しました。");
			return false;
		}
		backBuffer.srv = device.CreateShaderResourceView(buffer);
		if (!backBuffer.srv)
		{
			Log(LogLevel::Fail, u"シェーダリソースビューの作成に失敗しました。");
			return false;
		}
		backBuffer.texture = buffer;
		backBuffer.width = int32(buffer->desc.width);
		backBuffer.height = int32(buffer->desc.height);
		backBuffer.format = buffer->desc.format;

		if (!target2D.create(device, size, gpu::Format::R8G8B8A8_UNORM, samples, quality))
			return false;
		// Set before these targets exist; make and clearAll use the colours once they do.
		gColor.clearColor = ColorF(0, 0, 0, 0);
		gDepth.clearColor = ColorF(0, 0, 0, 0);
		gNormal.clearColor = ColorF(0.5, 0.5, 0.5, 0);
		light.clearColor = ColorF(0, 0, 0, 0);
		if (!depthStencil2D.create(device, size, gpu::Format::D24_UNORM_S8_UINT, samples, quality))
			return false;
		m_failureLogged = false;
		setFullViewport();
		return true;
	}

	void D3D11RenderTargets::release()
	{
		if (m_context)
			m_context->OMSetRenderTargets(0, nullptr, nullptr);
		for (RenderTarget* t : { &backBuffer, &post, &target2D, &target3D, &gColor, &gDepth, &gNormal, &light })
			t->release();
		depthStencil2D.release();
		depthStencil3D.release();
		// Targets made from here on stay uncleared until clearAll runs again.
		m_cleared = false;
	}

	bool D3D11RenderTargets::make(RenderTarget& target, const Size& size, uint32 format)
	{
		if (target.texture)
			return true;
		if (!m_device || !target.create(*m_device, size, format, 1, 0))
		{
			if (!m_failureLogged)
				Log(LogLevel::Fail, u"レンダーターゲットの作成に失敗しました。");
			// One line until the next successful create, since bind tries again at every binding
			// and would fill the log.
			m_failureLogged = true;
			return false;
		}
		if (m_cleared)
			target.clear(*m_context);
		return true;
	}

	bool D3D11RenderTargets::make3D()
	{
		if (!make(target3D, m_size, gpu::Format::R8G8B8A8_UNORM_SRGB))
			return false;
		// Checked apart from the colour target: if only the depth buffer failed, the next call
		// makes just that.
		if (depthStencil3D.texture)
			return true;
		if (!m_device || !depthStencil3D.create(*m_device, m_size, gpu::Format::D32_FLOAT_S8X24_UINT, 1, 0))
			return false;
		if (m_cleared)
			depthStencil3D.clear(*m_context);
		return true;
	}

	bool D3D11RenderTargets::makeDeferred()
	{
		// The chain stops at the first failure; targets already made are kept and the next call
		// goes on from there.
		return make(gColor, m_size, gpu::Format::R8G8B8A8_UNORM_SRGB) && make(gDepth, m_size, gpu::Format::R32_FLOAT) &&
			make(gNormal, m_size, gpu::Format::R10G10B10A2_UNORM) && make(light, lightBufferSize(), gpu::Format::R16G16B16A16_FLOAT);
	}

	bool D3D11RenderTargets::prepare(Binding binding)
	{
		switch (binding)
		{
		case Binding::Flush2DTo3D:
		case Binding::Forward:
		case Binding::AntiAliasing:
			return make3D();
		case Binding::GBuffer:
		case Binding::DeferredFinalize:
			return make3D() && makeDeferred();
		case Binding::LightAccumulation:
			return makeDeferred();
		case Binding::PostCopy:
		case Binding::PostApply:
			return make(post, m_size, gpu::Format::R8G8B8A8_UNORM);
		// Render2D and FinalCopy use only what create made.
		default:
			return true;
		}
	}

	Size D3D11RenderTargets::lightBufferSize() const
	{
		if (m_lightScale == 100)
			return m_size;
		// The percentage is of the pixel count, so each side is scaled by its square root: 25
		// gives 0.5, and 1280x720 becomes 640x360. Scaled sides are held at 4 or more.
		const double f = std::sqrt(m_lightScale / 100.0);
		return Size{ std::max(4, int32(m_size.width * f)), std::max(4, int32(m_size.height * f)) };
	}

	bool D3D11RenderTargets::recreateLightBuffer()
	{
		if (!m_device)
			return false;
		// Not made yet: its first binding makes it at the new scale.
		if (!light.texture)
			return true;
		light.release();
		// If this fails, light has no texture, so the next binding that needs it tries again
		// through make.
		return light.create(*m_device, lightBufferSize(), gpu::Format::R16G16B16A16_FLOAT, 1, 0);
	}

	void D3D11RenderTargets::bind(Binding binding)
	{
		if (!m_context)
			return;
		// A target that could not be made has null views, which are bound as they are; a caller
		// that must know asks prepare itself.
		prepare(binding);
		gpu::Context& c = *m_context;
		auto unbindPS = [&](uint32 slot) {
			const gpu::SRVPtr none;
			c.PSSetShaderResources(slot, 1, &none);
		};
		auto targets = [&](std::initializer_list<const RenderTarget*> list, const DepthStencilBuffer* depth) {
			// Room for the three G-buffer targets, the longest list below; a longer one needs a
			// larger array.
			gpu::RTVPtr views[3];
			uint32 n = 0;
			for (const RenderTarget* t : list)
				views[n++] = t->rtv;
			c.OMSetRenderTargets(n, views, depth ? depth->dsv : nullptr);
		};
		auto source = [&](uint32 slot, const RenderTarget& t) { c.PSSetShaderResources(slot, 1, &t.srv); };

		switch (binding)
		{
		case Binding::Render2D:
			unbindPS(0);
			targets({ &target2D }, &depthStencil2D);
			break;
		case Binding::Flush2DTo3D:
			// The outputs change before the source is set: target2D may still be the output from
			// Render2D, and a texture cannot be drawn to and read at once.
			targets({ &target3D }, &depthStencil3D);
			source(0, target2D);
			break;
		case Binding::Forward:
			// DeferredFinalize leaves gColor and light in slots 0 and 1, and AntiAliasing leaves
			// target3D, the output here, in slot 0.
			unbindPS(0);
			unbindPS(1);
			targets({ &target3D }, &depthStencil3D);
			break;
		case Binding::GBuffer:
			unbindPS(0);
			targets({ &gColor, &gDepth, &gNormal }, &depthStencil3D);
			break;
		case Binding::LightAccumulation:
			targets({ &light }, nullptr);
			source(0, gDepth);
			source(1, gNormal);
			break;
		case Binding::DeferredFinalize:
			targets({ &target3D }, nullptr);
			source(0, gColor);
			source(1, light);
			break;
		case Binding::AntiAliasing:
			// Slot 0 may still hold target2D from Flush2DTo3D, and it is about to be drawn to.
			unbindPS(0);
			targets({ &target2D }, nullptr);
			source(0, target3D);
			break;
		case Binding::FinalCopy:
			targets({ &backBuffer }, nullptr);
			source(0, target2D);
			break;
		case Binding::PostCopy:
			targets({ &post }, nullptr);
			source(0, target2D);
			break;
		case Binding::PostApply:
			targets({ &backBuffer }, nullptr);
			source(0, post);
			break;
		}
	}

	void D3D11RenderTargets::setLightViewport()
	{
		if (!m_context)
			return;
		// Follows m_lightScale rather than the texture, so after a change of scale
		// recreateLightBuffer must run for the two to match.
		const Size s = lightBufferSize();
		m_context->RSSetViewports(gpu::Viewport{ 0, 0, float(s.width), float(s.height), 0, 1 });
	}

	gpu::Viewport D3D11RenderTargets::fullViewport() const
	{
		return gpu::Viewport{ 0, 0, float(m_size.width), float(m_size.height), 0, 1 };
	}

	void D3D11RenderTargets::setFullViewport()
	{
		if (m_context)
			m_context->RSSetViewports(fullViewport());
	}

	bool D3D11RenderTargets::hasFullViewport() const
	{
		// Asks the context's state, so a viewport set by other code is noticed too.
		return m_context && m_context->state().viewport == fullViewport();
	}

	void D3D11RenderTargets::clearAll()
	{
		if (!m_context)
			return;
		// Targets not made yet have a null view and are passed over; m_cleared has make clear them
		// later. backBuffer and post are left out.
		for (const RenderTarget* t : { &target2D, &target3D, &gColor, &gDepth, &gNormal, &light })
			t->clear(*m_context);
		depthStencil2D.clear(*m_context);
		depthStencil3D.clear(*m_context);
		m_cleared = true;
	}

	void D3D11RenderTargets::clear2D()
	{
		if (!m_context)
			return;
		target2D.clear(*m_context);
		depthStencil2D.clear(*m_context);
	}
}
