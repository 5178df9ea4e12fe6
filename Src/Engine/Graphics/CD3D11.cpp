/*
 * Brings up the GPU device with its swap chain, render targets and state caches, then composes
 * each frame from deferred, forward, anti-aliasing, 2D and post-effect or final-copy passes. The
 * GPU state lives in one core object that init replaces. render first decides whether the frame
 * would repeat the one on screen; present then keeps that frame or shows the new one, and notes
 * the context's write count for the next render to compare. Video frames and changes of resolution
 * or screen mode clear the record of a repeatable frame.
 */
#include "CD3D11.hpp"
#include <cmath>
#include "GraphicsLinks.hpp"
#include "ITovelFullScreenTriangle.hpp"
#include "ITovelInputLayout.hpp"
#include "ITovelPostEffect.hpp"
#include "ITovelShader.hpp"
#include "ITovelSprite.hpp"
#include "ITovelTexture.hpp"
#include "../Audio/ITovelMediaPlayer.hpp"
#include "../Core/Log.hpp"
#include "../Core/StartupTimeline.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Image/Image.hpp"
// The graphics component owns the 3D scene: its init brings up the mesh, primitive, model and scene
// components on its device, and every frame is composed from the scene's passes.
#include "../Render3D/ITovelMesh.hpp"
#include "../Render3D/ITovelModel.hpp"
#include "../Render3D/ITovelPrimitive.hpp"
#include "../Render3D/ITovelScene.hpp"

namespace tvl
{
	namespace
	{
		void DrawPass(FullScreenPass pass)
		{
			if (ITovelFullScreenTriangle* triangle = TovelEngine::GetFullScreenTriangle())
				triangle->draw(pass);
		}
	}

	// Nothing here keeps the new object, so the caller has to delete it.
	ITovelGraphics* ITovelGraphics::Create()
	{
		return new CD3D11();
	}

	CD3D11::CD3D11() = default;

	CD3D11::~CD3D11()
	{
		m_core.reset();
	}

	bool CD3D11::init(WindowHandle window, const WindowState& state, bool windowed)
	{
		// The old core is destroyed before the new one is built; a plain assignment would build
		// the new one first and have both alive for the same window.
		m_core.reset();
		m_core = std::make_unique<D3D11Core>();
		// A later failure returns false but leaves this core in place, so a non-null m_core does
		// not prove that init succeeded.
		D3D11Core& core = *m_core;

		BackendFactory factory = m_factory;
		if (!factory)
		{
			// Used only when no factory was set. A failed attempt is logged at Debug level and the
			// null back-end is passed on, so that the device creation sees the failure.
			factory = [window](bool software) {
				std::string error;
				auto backend = gpu::CreateGLBackend(window, software, error);
				if (!backend)
					Log(LogLevel::Debug, u"OpenGL: ", Unicode::FromUTF8(error));
				return backend;
			};
		}
		if (!core.device.create(factory))
			return false;
		MarkStartup("graphics: device, GL context");
		gpu::Device& device = *core.device.device();
		gpu::Context& context = *core.device.context();

		// The sample count has to be settled before the targets are created, and setResolution and
		// setFullscreen reuse it when they rebuild them.
		core.multisample.choose(device, core.device.hardware());

		const Size size = state.clientSize;
		if (!core.swapChain.init(device, size, window, windowed))
			return false;
		if (!core.renderTargets.create(device, core.swapChain, size, core.multisample.count(), core.multisample.quality()))
			return false;
		MarkStartup("graphics: swap chain, targets");

		setClearColor(ColorF(Color(11, 22, 33, 255)));

		core.blendStates.setDevice(&device, &context);
		core.rasterizerStates.setDevice(&device, &context);
		core.depthStencilStates.setDevice(&device, &context);
		core.samplerStates.setDevice(&device, &context);

		// Logs the component's own message on failure and hands the result back, so each init
		// below stays a single condition and the first failure ends the sequence.
		auto step = [](bool ok, const char16_t* failure) {
			if (!ok)
				Log(LogLevel::Fail, failure);
			return ok;
		};
		if (!step(TovelEngine::GetShader()->init(&device, &context), u"Shader マネージャーの初期化に失敗しました。"))
			return false;
		MarkStartup("graphics: shaders");
		if (!step(TovelEngine::GetInputLayout()->init(), u"InputLayout マネージャーの初期化に失敗しました。"))
			return false;
		MarkStartup("graphics: input layouts");
		if (!step(TovelEngine::GetTexture()->init(&device, &context), u"Texture マネージャーの初期化に失敗しました。"))
			return false;
		MarkStartup("graphics: textures");
		if (!step(TovelEngine::GetSprite()->init(&device, &context), u"Sprite マネージャーの初期化に失敗しました。"))
			return false;
		MarkStartup("graphics: sprite");
		if (!step(TovelEngine::GetFullScreenTriangle()->init(&context), u"エフェクトマネージャーの初期化に失敗しました。"))
			return false;
		MarkStartup("graphics: full-screen passes");
		if (!step(TovelEngine::GetMesh()->init(&device, &context), u"Mesh マネージャーの初期化に失敗しました。"))
			return false;
		if (!step(TovelEngine::GetPrimitive()->init(), u"Primitive マネージャーの初期化に失敗しました。"))
			return false;
		if (!step(TovelEngine::GetModel()->init(), u"モデルマネージャーの初期化に失敗しました。"))
			return false;
		MarkStartup("graphics: mesh, primitive, model");
		if (!step(TovelEngine::GetScene()->init(&device, &context, size), u"シーンマネージャーの初期化に失敗しました。"))
			return false;
		MarkStartup("graphics: scene");
		if (!step(TovelEngine::GetPostEffect()->init(), u"PostEffect マネージャーの初期化に失敗しました。"))
			return false;

		context.IASetPrimitiveTopology(4);
		return true;
	}

	bool CD3D11::present()
	{
		if (!m_core)
			return false;
		D3D11SwapChain& chain = m_core->swapChain;
		FrameRepeat& repeat = m_core->repeat;
		bool ok = false;
		if (repeat.keepShown)
		{
			// The request holds for one present only; the next frame has to earn it again in
			// keepsShownFrame.
			repeat.keepShown = false;
			ok = chain.keepShownFrame();
		}
		else
		{
			ok = chain.present();
			// A frame may be repeated later only if it was plain, was presented without failure
			// and really reached the screen.
			repeat.shownPlain = repeat.drawnPlain && ok && chain.lastPresentShown();
			// Cleared so that a second present with no render in between does not count as a plain
			// frame.
			repeat.drawnPlain = false;
		}
		// Read after presenting, so that writes made by the present itself do not make the next
		// frame look changed.
		repeat.writesAtPresent = m_core->device.context()->writeCount();
		return ok;
	}

	bool CD3D11::presentVideoFrame(const Image& picture, const Point& at)
	{
		if (!m_core)
			return false;
		// The video picture replaces what was on screen, so neither the remembered plain frame nor
		// a pending request to keep it holds any longer.
		m_core->repeat.shownPlain = m_core->repeat.keepShown = false;
		return m_core->swapChain.presentVideoFrame(picture, at);
	}

	bool CD3D11::getVSync() const
	{
		return m_core ? m_core->swapChain.getVSync() : true;
	}

	void CD3D11::setVSync(bool vsync)
	{
		if (m_core)
			m_core->swapChain.setVSync(vsync);
	}

	void CD3D11::clearTargets()
	{
		if (!m_core)
			return;
		const gpu::Context& context = *m_core->device.context();
		const uint64 before = context.writeCount();
		m_core->renderTargets.clearAll();
		// A frame's own clears change nothing that it does not draw again.
		FrameRepeat& repeat = m_core->repeat;
		// The mark moves only if nothing was written since the last present. With the mark at 100
		// and a clear that takes the count from 100 to 104, it becomes 104 and the frame can still
		// be plain. Had the count already been 103, the mark would stay at 100 and render would
		// see the difference.
		if (repeat.writesAtPresent == before)
			repeat.writesAtPresent = context.writeCount();
	}

	// Uses m_core unchecked, so render calls it only after its own test. When the frame cannot be
	// kept, the inputs compared here are stored for the next frame.
	bool CD3D11::keepsShownFrame(bool plain)
	{
		D3D11Core& core = *m_core;
		FrameRepeat& repeat = core.repeat;
		// A count that differs from the stored one means that the window lost content since, so
		// the shown frame cannot be relied on.
		const uint32 losses = gpu::WindowContentLosses();
		const Size size = core.renderTargets.size();
		const ColorF clearColor = core.renderTargets.target2D.clearColor;
		ITovelSprite* sprite = TovelEngine::GetSprite();
		// PrintScreen is read before the frame is composed: a screenshot or a recording needs a drawn frame.
		core.swapChain.takeCaptureKeys();
		// Every input of the picture is compared, never guessed: the sprite's recording byte for byte.
		if (plain && repeat.shownPlain && losses == repeat.contentLosses && size == repeat.size && clearColor == repeat.clearColor &&
			!core.swapChain.readsNextFrame() && sprite && sprite->repeatsLastFlush())
		{
			// The recorded batch is discarded instead of flushed, because the screen already shows
			// it; otherwise it would remain queued for the next frame.
			sprite->discardFrame();
			repeat.keepShown = true;
			return true;
		}
		repeat.keepShown = false;
		// Only a note for now: present turns it into shownPlain once the frame has reached the
		// screen.
		repeat.drawnPlain = plain;
		repeat.contentLosses = losses;
		repeat.size = size;
		repeat.clearColor = clearColor;
		return false;
	}

	// Composes the sprites gathered so far into the 3D target ahead of the frame's final 2D pass,
	// so later 3D work can go over them. An empty batch or a missing core counts as success.
	bool CD3D11::flush2D()
	{
		ITovelSprite* sprite = TovelEngine::GetSprite();
		if (!m_core || !sprite || sprite->isEmpty())
			return true;
		D3D11RenderTargets& targets = m_core->renderTargets;
		targets.bind(D3D11RenderTargets::Binding::Render2D);
		sprite->flush();
		targets.bind(D3D11RenderTargets::Binding::Flush2DTo3D);
		DrawPass(FullScreenPass::ResolveLinear);
		// What was just merged must leave the 2D target, or render would compose it a second time.
		targets.clear2D();
		return true;
	}

	bool CD3D11::render()
	{
		if (!m_core)
			return true;
		D3D11RenderTargets& targets = m_core->renderTargets;
		const RenderCallbacks& callbacks = m_core->callbacks;
		using Binding = D3D11RenderTargets::Binding;

		ITovelScene& scene = *TovelEngine::GetScene();
		// Stages 0 to 2 are called inside the 3D branches, so a registered callback forces both
		// branches to run even when the scene is empty.
		const bool anyCallback = callbacks.any();
		const bool deferred = !scene.isDeferredEmpty() || anyCallback;
		const bool forward = !scene.isForwardEmpty() || anyCallback;
		ITovelPostEffect* postEffect = TovelEngine::GetPostEffect();
		const bool postActive = postEffect && postEffect->isActive();
		ITovelMediaPlayer* player = TovelEngine::GetMediaPlayer();
		// A frame that writes nothing but its own 2D pass: anything else written may be on screen through it.
		const bool plain = !deferred && !forward && !postActive && !(player && player->isVideoActive()) &&
			m_core->device.context()->writeCount() == m_core->repeat.writesAtPresent;
		// Has to run before any pass draws. A frame with a callback is never plain, so this early
		// return cannot skip one.
		if (keepsShownFrame(plain))
			return true;

		if (deferred)
		{
			targets.bind(Binding::GBuffer);
			scene.renderGBuffer();
			callbacks.call(0);
			targets.bind(Binding::LightAccumulation);
			scene.prepareLightAccumulation();
			// The light buffer can be smaller than the screen, so its viewport applies to this one
			// pass and the full one returns before the finalize pass.
			targets.setLightViewport();
			DrawPass(FullScreenPass::LightAccumulation);
			targets.setFullViewport();
			scene.prepareDeferredFinalize();
			targets.bind(Binding::DeferredFinalize);
			// A scale of 50 takes the scaled variant; at 100 the light buffer matches the screen
			// and the ordinary pass is enough.
			DrawPass(targets.lightBufferScale() != 100 ? FullScreenPass::DeferredFinalizeScaled : FullScreenPass::DeferredFinalize);
		}
		if (forward)
		{
			targets.bind(Binding::Forward);
			scene.renderForward();
			callbacks.call(1);
		}
		// A frame with only 2D content skips anti-aliasing, and with it callback stage 2.
		if (deferred || forward)
		{
			targets.bind(Binding::AntiAliasing);
			scene.prepareAntiAliasing();
			DrawPass(FullScreenPass::AntiAliasing);
			callbacks.call(2);
		}

		// With nothing composed under or over the 2D target, nothing reading it as a picture (post effect, a capture
		// that keeps the frame's alpha) and a batch that needs only its colour, its draws go straight into the
		// window: no copy of it there. A video recording reads the window itself.
		gpu::SwapChain* chain = m_core->swapChain.chain();
		ITovelSprite* sprite = TovelEngine::GetSprite();
		if (!deferred && !forward && !postActive && chain && sprite && !sprite->needsOwnTarget() && !m_core->swapChain.readsFrameAlpha() &&
			!(player && player->isVideoActive()) && targets.hasFullViewport())
			chain->drawInWindow(targets.target2D.texture);
		targets.bind(Binding::Render2D);
		if (sprite)
			sprite->flush();
		// Stage 3 is outside the 3D branches and follows the sprites, so what it draws comes after
		// them.
		callbacks.call(3);

		if (postActive)
		{
			// The effect path takes two passes: a plain resolve of the composed picture, then the
			// custom pass, whose draw must come after apply().
			targets.bind(Binding::PostCopy);
			DrawPass(FullScreenPass::Resolve);
			targets.bind(Binding::PostApply);
			postEffect->apply();
			DrawPass(FullScreenPass::Custom);
		}
		else
		{
			// Bound before show() is tried, so the fallback resolve already has its target.
			targets.bind(Binding::FinalCopy);
			// Where the device can, the 2D target goes straight to the window: one full-screen pass fewer, and an
			// empty frame becomes a clear of the window.
			if (!(chain && targets.hasFullViewport() && chain->show(targets.target2D.texture)))
				DrawPass(FullScreenPass::Resolve);
		}
		return true;
	}

	void CD3D11::setClearColor(const ColorF& color)
	{
		// A colour given before init is dropped, not remembered; init sets its own default.
		if (!m_core)
			return;
		D3D11RenderTargets& targets = m_core->renderTargets;
		targets.target2D.clearColor = color;
		// The 3D target's alpha carries perceived brightness in place of the given alpha: pure red
		// gives sqrt(0.299), about 0.55, and white gives 1. The 2D target keeps the alpha as
		// passed.
		targets.target3D.clearColor = ColorF(color.r, color.g, color.b, std::sqrt(0.299 * color.r + 0.587 * color.g + 0.114 * color.b));
	}

	bool CD3D11::setResolution(const Size& size)
	{
		if (!m_core)
			return false;
		D3D11Core& core = *m_core;
		if (size == core.renderTargets.size())
			return true;
		core.repeat.shownPlain = false;
		// The targets are built from the swap chain, so they are let go before it resizes and
		// rebuilt from it afterwards.
		core.renderTargets.release();
		core.swapChain.resizeTarget(size);
		if (!core.renderTargets.create(*core.device.device(), core.swapChain, size, core.multisample.count(), core.multisample.quality()))
			return false;
		// Reached only once the new targets exist; the scene has to follow the size they were
		// built with.
		TovelEngine::GetScene()->resize(size);
		return true;
	}

	Size CD3D11::getResolution() const
	{
		return m_core ? m_core->renderTargets.size() : Size{};
	}

	std::vector<Size> CD3D11::getFullscreenResolutions() const
	{
		return m_core ? m_core->swapChain.getFullscreenResolutions() : std::vector<Size>{};
	}

	bool CD3D11::setFullscreen(bool fullscreen, const Size& size)
	{
		if (!m_core)
			return false;
		D3D11Core& core = *m_core;
		// The mode is looked up before anything is torn down, so a size without a matching mode
		// fails with the current targets intact. An unchanged size is not a shortcut here, since
		// the screen mode itself may differ.
		const Optional<gpu::DisplayMode> mode = core.swapChain.findMode(size);
		if (!mode)
			return false;
		core.repeat.shownPlain = false;
		core.renderTargets.release();
		if (!core.swapChain.changeScreenMode(fullscreen, size, *mode))
			return false;
		if (!core.renderTargets.create(*core.device.device(), core.swapChain, size, core.multisample.count(), core.multisample.quality()))
			return false;
		Log(LogLevel::Info, u"解像度を ", size.width, u"x", size.height, fullscreen ? u"(Fullscreen)" : u"(Windowed)", u" に変更しました。");
		return true;
	}

	void CD3D11::requestScreenshot(const Optional<String>& path)
	{
		if (m_core)
			m_core->swapChain.requestScreenshot(path);
	}

	bool CD3D11::beginGIFRecording(const String& path, const Size& size)
	{
		return m_core ? m_core->swapChain.beginGIFRecording(path, size) : false;
	}

	void CD3D11::endGIFRecording()
	{
		if (m_core)
			m_core->swapChain.endGIFRecording();
	}

	bool CD3D11::beginVideoRecording(const String& path, const Size& size)
	{
		return m_core ? m_core->swapChain.beginVideoRecording(path, size) : false;
	}

	void CD3D11::endVideoRecording()
	{
		if (m_core)
			m_core->swapChain.endVideoRecording();
	}

	bool CD3D11::hasNewCapture() const
	{
		return m_core && m_core->swapChain.hasNewCapture();
	}

	const Image& CD3D11::getCapturedScreen()
	{
		// The result is a reference, so the case without a core needs an object that outlives the
		// call.
		static const Image none;
		return m_core ? m_core->swapChain.getCapturedScreen() : none;
	}

	// This setter and those down to the samplers pass the choice to a state cache in the core.
	// Without a core the call is lost, and a new init starts with fresh caches.
	void CD3D11::setBlendState(BlendState state)
	{
		if (m_core)
			m_core->blendStates.set(state);
	}

	void CD3D11::setRasterizerState(RasterizerState state)
	{
		if (m_core)
			m_core->rasterizerStates.set(state);
	}

	void CD3D11::setDepthStencilState(DepthStencilState state)
	{
		if (m_core)
			m_core->depthStencilStates.set(state);
	}

	// Direct3D 11 sets the stencil reference together with the depth-stencil state, so the same
	// cache takes both.
	void CD3D11::setStencilValue(uint8 value)
	{
		if (m_core)
			m_core->depthStencilStates.setStencilValue(value);
	}

	void CD3D11::setVSSamplerState(uint32 slot, SamplerState state)
	{
		if (m_core)
			m_core->samplerStates.setVS(slot, state);
	}

	void CD3D11::setPSSamplerState(uint32 slot, SamplerState state)
	{
		if (m_core)
			m_core->samplerStates.setPS(slot, state);
	}

	// Layouts belong to their own component and not to the core, hence the test for that component
	// instead of m_core.
	void CD3D11::setInputLayout(const InputLayout& layout)
	{
		if (ITovelInputLayout* layouts = TovelEngine::GetInputLayout())
			layouts->bind(layout);
	}

	bool CD3D11::setLightBufferScale(uint32 percent)
	{
		if (!m_core)
			return false;
		// Clamps to 1 to 100 before comparing: 0 becomes 1 and 250 becomes 100, so asking for 250
		// at full scale returns true without a rebuild.
		const uint32 p = percent == 0 ? 1 : (percent > 100 ? 100 : percent);
		D3D11RenderTargets& targets = m_core->renderTargets;
		if (p == targets.lightBufferScale())
			return true;
		// Stored first, because recreateLightBuffer takes no argument and has to find the new
		// scale in the targets.
		targets.setLightBufferScale(p);
		return targets.recreateLightBuffer();
	}

	uint32 CD3D11::getLightBufferScale() const
	{
		return m_core ? m_core->renderTargets.lightBufferScale() : 100;
	}

	gpu::Context* CD3D11::getContext() const
	{
		return m_core ? m_core->device.context() : nullptr;
	}

	void CD3D11::setRenderCallback(std::function<void(int32)> callback, int32 stage, int32 argument)
	{
		// The stages match the calls in render: 0 after the G-buffer, 1 after the forward pass, 2
		// after anti-aliasing, 3 after the sprites. Other numbers are ignored.
		if (!m_core || stage < 0 || stage > 3)
			return;
		// Replaces the stage's previous callback. The callbacks live in the core, so a later init
		// drops them and they must be set again.
		m_core->callbacks.stages[stage] = { std::move(callback), argument };
	}
}
