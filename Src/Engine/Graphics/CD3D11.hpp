/*
 * Implements the graphics interface on top of one owned core that holds the device, swap chain,
 * targets and state caches. init must succeed before drawing, and render comes before present,
 * because render decides whether present keeps the shown frame or puts up a new one.
 */
#pragma once
#include <memory>
#include "ITovelGraphics.hpp"
#include "D3D11Core.hpp"

namespace tvl
{
	class CD3D11 final : public ITovelGraphics
	{
	public:
		CD3D11();
		~CD3D11() override;

		// May be called again: the previous core goes first, together with its callbacks and state
		// settings.
		bool init(WindowHandle window, const WindowState& state, bool windowed) override;
		bool present() override;
		bool presentVideoFrame(const Image& picture, const Point& at) override;
		bool getVSync() const override;
		void setVSync(bool vsync) override;
		void clearTargets() override;
		bool flush2D() override;
		bool render() override;
		void setClearColor(const ColorF& color) override;
		bool setResolution(const Size& size) override;
		Size getResolution() const override;
		std::vector<Size> getFullscreenResolutions() const override;
		bool setFullscreen(bool fullscreen, const Size& size) override;
		void requestScreenshot(const Optional<String>& path) override;
		bool beginGIFRecording(const String& path, const Size& size) override;
		void endGIFRecording() override;
		bool beginVideoRecording(const String& path, const Size& size) override;
		void endVideoRecording() override;
		bool hasNewCapture() const override;
		// Refers to a shared empty image while there is no core.
		const Image& getCapturedScreen() override;
		void setBlendState(BlendState state) override;
		void setRasterizerState(RasterizerState state) override;
		void setDepthStencilState(DepthStencilState state) override;
		void setStencilValue(uint8 value) override;
		void setVSSamplerState(uint32 slot, SamplerState state) override;
		void setPSSamplerState(uint32 slot, SamplerState state) override;
		void setInputLayout(const InputLayout& layout) override;
		bool setLightBufferScale(uint32 percent) override;
		uint32 getLightBufferScale() const override;
		gpu::Context* getContext() const override;
		// Stages run from 0 to 3, with one callback each.
		void setRenderCallback(std::function<void(int32)> callback, int32 stage, int32 argument) override;

		// The device back-ends init uses; by default OpenGL on the window. Tests put the recording one here.
		void setBackendFactory(BackendFactory factory) { m_factory = std::move(factory); }
		// Null until init is first called; a later init makes an earlier pointer dangle.
		D3D11Core* core() const { return m_core.get(); }

	private:
		// Decides before anything is drawn whether the frame repeats the one on screen; true when it does.
		bool keepsShownFrame(bool plain);

		// Read during init, so a change takes effect only at the next one.
		BackendFactory m_factory;
		std::unique_ptr<D3D11Core> m_core;
	};
}
